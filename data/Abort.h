#pragma once

#include <exception>

// The silent abort: the operation was abandoned after its error was already
// reported, so nothing more is shown.
class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};
