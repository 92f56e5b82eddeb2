#pragma once

#include <string>

// This process and others on the same machine, as a record kept on disk
// names them.
class RunningProcess {
public:
    static long currentId();
    // True while a process with that id runs on this machine.
    static bool alive(long id);
    // The machine's name; empty when it cannot be read.
    static std::string hostName();
};
