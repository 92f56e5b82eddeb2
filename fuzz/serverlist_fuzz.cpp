// Any bytes as SERVIDORES.cfg: no crash or hang, and the entries keep the
// reader's promises (no line end inside, at most 255 bytes, never more
// entries than line ends).
#include "AnsiCodec.h"
#include "ServerListFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto entries = ServerListFile::entries(bytes);
    const auto lineEnds = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\r')
                                                   + std::count(bytes.begin(), bytes.end(), '\n'));
    if (entries.size() > lineEnds)
        std::abort();
    for (const auto& entry : entries) {
        if (entry.size() > ServerListFile::kMaxLineBytes || entry.find_first_of("\r\n") != std::string::npos)
            std::abort();
        if (AnsiCodec::fromUtf8(AnsiCodec::toUtf8(entry)) != entry)
            std::abort();
    }
    return 0;
}
