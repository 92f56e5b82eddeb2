/*
 * Asks the system for the process id and the machine's name, through one of two builds of the same
 * methods chosen at compile time.
 */
#include "RunningProcess.h"

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>
#else
#include <climits>
#include <unistd.h>
#endif

#ifdef _WIN32

long RunningProcess::currentId()
{
    return static_cast<long>(GetCurrentProcessId());
}

std::string RunningProcess::hostName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size))
        return {};
    // On success size holds the length without the terminating null, so the string takes exactly
    // the name.
    return WideText::toUtf8(std::wstring(name, size));
}

#else

long RunningProcess::currentId()
{
    return static_cast<long>(::getpid());
}

std::string RunningProcess::hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The last byte stays zero, which ends the name even if the call truncates it unterminated.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

#endif
