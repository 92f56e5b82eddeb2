#pragma once

#include <string>

// This process and its machine, as a record kept on disk names them.
class RunningProcess {
public:
    static long currentId();
    // The machine's name; empty when it cannot be read.
    static std::string hostName();
};
