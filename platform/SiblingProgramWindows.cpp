#include "SiblingProgram.h"

#include "ProgramFolder.h"
#include "WideText.h"
#include "WindowsCommandLine.h"

#include <cwchar>
#include <string>

#include <windows.h>

int SiblingProgram::run(std::string_view fileName, std::string_view otherFolder, int, char**,
                        const std::function<void()>& started)
{
    const std::string ownFolder = ProgramFolder::ofThisProgram();
    if (ownFolder.empty())
        return notStarted(fileName, "no se sabe en qué carpeta está este programa");
    const std::wstring folder = WideText::fromUtf8(ownFolder);
    const std::wstring file = WideText::fromUtf8(fileName) + L".exe";
    std::wstring path = folder + file;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        path = folder + WideText::fromUtf8(otherFolder) + L"\\" + file;

    // The arguments exactly as this process got them: its own command line
    // past the program's name.
    const wchar_t* line = GetCommandLineW();
    const std::size_t lineLength = std::wcslen(line);
    const auto split = WindowsCommandLine::split(std::u16string_view(reinterpret_cast<const char16_t*>(line), lineLength));
    std::wstring commandLine = L"\"" + path + L"\"";
    if (!split.empty())
        commandLine.append(line + split[0].end, lineLength - split[0].end);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return notStarted(WideText::toUtf8(path), "error del sistema " + std::to_string(GetLastError()));
    CloseHandle(process.hThread);
    if (started)
        started();
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = kNotStarted;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}
