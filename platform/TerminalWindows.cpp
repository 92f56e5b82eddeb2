#include "Terminal.h"

#include "WideText.h"

#include <windows.h>

namespace {

bool isConsole(DWORD which)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

} // namespace

bool Terminal::outputIsTerminal()
{
    return isConsole(STD_OUTPUT_HANDLE);
}

bool Terminal::errorIsTerminal()
{
    return isConsole(STD_ERROR_HANDLE);
}

std::optional<std::string> Terminal::readHidden(const std::string& prompt, const std::function<bool()>&)
{
    // The console itself, whatever standard input and output were pointed at.
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return std::nullopt;
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    DWORD before = 0;
    if (!GetConsoleMode(in, &before)) {
        CloseHandle(in);
        if (out != INVALID_HANDLE_VALUE)
            CloseHandle(out);
        return std::nullopt;
    }
    const std::wstring widePrompt = WideText::fromUtf8(prompt);
    DWORD written = 0;
    if (out != INVALID_HANDLE_VALUE)
        WriteConsoleW(out, widePrompt.data(), static_cast<DWORD>(widePrompt.size()), &written, nullptr);
    SetConsoleMode(in, (before | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::wstring line;
    bool ended = false;
    for (;;) {
        wchar_t c = 0;
        DWORD read = 0;
        if (!ReadConsoleW(in, &c, 1, &read, nullptr) || read == 0)
            break;
        if (c == L'\n') {
            ended = true;
            break;
        }
        if (c != L'\r')
            line.push_back(c);
    }
    SetConsoleMode(in, before);
    if (out != INVALID_HANDLE_VALUE) {
        WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
        CloseHandle(out);
    }
    CloseHandle(in);
    if (!ended && line.empty())
        return std::nullopt;
    return WideText::toUtf8(line);
}
