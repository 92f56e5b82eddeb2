// Any UTF-16 text as a Windows command line: no crash or hang, and the
// argument spans lie in order inside the line (blanking writes there).
#include "WindowsCommandLine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::u16string line(size / 2, u'\0');
    std::memcpy(line.data(), data, line.size() * 2);
    for (const auto& args : {WindowsCommandLine::split(line),
                             WindowsCommandLine::split(std::string_view(reinterpret_cast<const char*>(data), size))}) {
        std::size_t previousEnd = 0;
        for (const auto& arg : args) {
            if (arg.begin < previousEnd || arg.end < arg.begin || arg.end > std::max(line.size(), size)
                || arg.value.size() > arg.end - arg.begin)
                std::abort();
            previousEnd = arg.end;
        }
    }
    return 0;
}
