#pragma once

// The process's peak resident memory (VmHWM), in KiB; 0 when unknown.
class PeakMemory {
public:
    static long kib();
};
