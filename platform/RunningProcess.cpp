#include "RunningProcess.h"

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <climits>
#include <unistd.h>
#endif

#ifdef _WIN32

long RunningProcess::currentId()
{
    return static_cast<long>(GetCurrentProcessId());
}

bool RunningProcess::alive(long id)
{
    if (id <= 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

std::string RunningProcess::hostName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size))
        return {};
    return WideText::toUtf8(std::wstring(name, size));
}

#else

long RunningProcess::currentId()
{
    return static_cast<long>(::getpid());
}

bool RunningProcess::alive(long id)
{
    if (id <= 0)
        return false;
    // Signal 0 only asks; a process of another user answers EPERM.
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

std::string RunningProcess::hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

#endif
