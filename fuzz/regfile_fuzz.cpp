// Any bytes as a registry export: no crash, no hang, no leak, and every
// text value that comes out is UTF-8.
#include "RegFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool isUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const RegFile file = RegFile::parse(bytes);
    for (std::string_view path : {"\\Software\\Ovrin\\Valmora2010", "Software\\Ovrin\\Valmora2011",
                                  "\\Software\\Ovrin\\ValmoraERP", "Software", ""}) {
        if (const RegFile::Values* key = file.findKey(path)) {
            for (const auto& [name, value] : *key)
                if (value.isString() && !isUtf8(value.data))
                    std::abort();
            (void)RegFile::findValue(*key, "Directorio");
        }
    }
    (void)file.findKey(bytes.substr(0, 64));
    return 0;
}
