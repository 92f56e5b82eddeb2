// Any bytes as a registry export: no crash, no hang, no leak, and every
// text value that comes out is UTF-8.
#include "AnsiCodec.h"
#include "RegFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const RegFile file = RegFile::parse(bytes);
    for (std::string_view path : {"\\Software\\Ovrin\\Valmora2010", "Software\\Ovrin\\Valmora2011",
                                  "\\Software\\Ovrin\\ValmoraERP", "Software", ""}) {
        if (const RegFile::Values* key = file.findKey(path)) {
            for (const auto& [name, value] : *key)
                if (value.isString() && !AnsiCodec::isUtf8(value.data))
                    std::abort();
            (void)RegFile::findValue(*key, "Directorio");
        }
    }
    (void)file.findKey(bytes.substr(0, 64));
    return 0;
}
