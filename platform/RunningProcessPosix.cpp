/*
 * Reads the process id and host name through POSIX calls.
 */
#include "RunningProcess.h"

#include <climits>
#include <unistd.h>

long RunningProcess::currentId()
{
    return static_cast<long>(::getpid());
}

std::string RunningProcess::hostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The byte held back keeps the buffer null-terminated.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}
