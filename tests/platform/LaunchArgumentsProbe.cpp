// Test helper: reads its own launch arguments as the program does, blanks
// the password, and prints what it read and what its command line shows
// afterwards to other processes. Every value is printed in hex.
#include "LaunchArguments.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>
#include <winternl.h>
#endif

namespace {

void print(const char* name, const std::string& bytes)
{
    std::printf("%s=", name);
    for (unsigned char c : bytes)
        std::printf("%02x", c);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    LaunchArguments arguments(argc, argv);
    arguments.blankPasswordInProcessArguments();

    std::printf("mode=%d\n", arguments.launchMode() ? 1 : 0);
    print("server", arguments.server());
    print("user", arguments.user());
    print("password", arguments.password());
    print("company", arguments.company());
#ifdef _WIN32
    print("visible", WideText::toUtf8(GetCommandLineW()));
    print("visibleA", GetCommandLineA());
    // GCC takes the gs-relative read inside NtCurrentTeb for an access out
    // of bounds; it is how the thread block is reached.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    const UNICODE_STRING& peb = NtCurrentTeb()->ProcessEnvironmentBlock->ProcessParameters->CommandLine;
#pragma GCC diagnostic pop
    print("peb", WideText::toUtf8(std::wstring_view(peb.Buffer, peb.Length / sizeof(wchar_t))));
#else
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    print("visible", std::string((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>()));
#endif
    return 0;
}
