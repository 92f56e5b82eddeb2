/*
 * Scans the kernel's /proc/self/status line by line and returns the number after VmHWM, or 0 if no
 * line has it.
 */
#include "PeakMemory.h"

#include <cstdio>
#include <cstring>

long PeakMemory::kib()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long value = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            std::sscanf(line + 6, "%ld", &value);
            break;
        }
    }
    std::fclose(f);
    return value;
}
