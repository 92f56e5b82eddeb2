#include "LaunchArguments.h"

#include <cstring>

#ifdef _WIN32
#include "WideText.h"
#include "WindowsCommandLine.h"

#include <windows.h>
#endif

namespace {

constexpr std::size_t kPasswordIndex = 3;

#ifdef _WIN32

std::vector<std::string> processArguments()
{
    const wchar_t* line = GetCommandLineW();
    std::vector<std::string> result;
    for (const auto& arg : WindowsCommandLine::split(
             std::u16string_view(reinterpret_cast<const char16_t*>(line), std::wcslen(line))))
        result.push_back(WideText::toUtf8(std::wstring_view(reinterpret_cast<const wchar_t*>(arg.value.data()),
                                                            arg.value.size())));
    return result;
}

template <typename Char>
void starOut(Char* line, std::size_t length)
{
    const auto args = WindowsCommandLine::split(std::basic_string_view<Char>(line, length));
    if (args.size() <= kPasswordIndex)
        return;
    for (std::size_t i = args[kPasswordIndex].begin; i < args[kPasswordIndex].end; ++i)
        line[i] = Char('*');
}

#endif

} // namespace

LaunchArguments::LaunchArguments(const std::vector<std::string>& arguments)
{
    if (arguments.size() <= 4 || arguments[4].empty())
        return;
    server_ = arguments[1];
    user_ = arguments[2];
    password_ = arguments[kPasswordIndex];
    company_ = arguments[4];
}

#ifdef _WIN32
LaunchArguments::LaunchArguments(int argc, char** argv)
    : LaunchArguments(processArguments())
{
    argc_ = argc;
    argv_ = argv;
}
#else
LaunchArguments::LaunchArguments(int argc, char** argv)
    : LaunchArguments(std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0)))
{
    argc_ = argc;
    argv_ = argv;
}
#endif

void LaunchArguments::blankPasswordInProcessArguments()
{
    if (argv_ && argc_ > static_cast<int>(kPasswordIndex) && argv_[kPasswordIndex])
        std::memset(argv_[kPasswordIndex], 0, std::strlen(argv_[kPasswordIndex]));
#ifdef _WIN32
    // GetCommandLineW hands out the process environment block's own buffer;
    // GetCommandLineA a copy made at start-up. Both are written in place.
    wchar_t* wide = GetCommandLineW();
    starOut(reinterpret_cast<char16_t*>(wide), std::wcslen(wide));
    char* narrow = GetCommandLineA();
    starOut(narrow, std::strlen(narrow));
#endif
}
