/*
 * Reads the process id and computer name through the Windows API, giving the name as UTF-8.
 */
#include "RunningProcess.h"

#include "WideText.h"

#include <windows.h>

long RunningProcess::currentId()
{
    return static_cast<long>(GetCurrentProcessId());
}

std::string RunningProcess::hostName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Capacity going in, terminator included; length without it coming out.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size))
        return {};
    return WideText::toUtf8(std::wstring(name, size));
}
