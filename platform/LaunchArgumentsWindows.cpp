#include "LaunchArguments.h"

#include "WideText.h"
#include "WindowsCommandLine.h"

#include <cstring>

#include <windows.h>

namespace {

template <typename Char>
void starOut(Char* line, std::size_t length, std::size_t index)
{
    const auto args = WindowsCommandLine::split(std::basic_string_view<Char>(line, length));
    if (args.size() <= index)
        return;
    for (std::size_t i = args[index].begin; i < args[index].end; ++i)
        line[i] = Char('*');
}

} // namespace

// The process's wide command line, so that any character arrives intact;
// argv is left for blanking.
std::vector<std::string> LaunchArguments::processArguments(int, char**)
{
    const wchar_t* line = GetCommandLineW();
    std::vector<std::string> result;
    for (const auto& arg : WindowsCommandLine::split(
             std::u16string_view(reinterpret_cast<const char16_t*>(line), std::wcslen(line))))
        result.push_back(WideText::toUtf8(std::wstring_view(reinterpret_cast<const wchar_t*>(arg.value.data()),
                                                            arg.value.size())));
    return result;
}

void LaunchArguments::blankPasswordInCommandLine()
{
    // GetCommandLineW hands out the process environment block's own buffer;
    // GetCommandLineA a copy made at start-up. Both are written in place.
    wchar_t* wide = GetCommandLineW();
    starOut(reinterpret_cast<char16_t*>(wide), std::wcslen(wide), kPasswordIndex);
    char* narrow = GetCommandLineA();
    starOut(narrow, std::strlen(narrow), kPasswordIndex);
}
