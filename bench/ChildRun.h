#pragma once

#include <string>
#include <vector>

// Runs a program to its end and keeps what it printed; the moment just
// before it was started (CLOCK_MONOTONIC, nanoseconds) lets a child report
// how long after its own start something happened.
class ChildRun {
public:
    // INPUT, when given, is the child's whole standard input.
    static ChildRun run(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input = {});

    bool succeeded() const { return exitCode == 0; }
    // The number printed as NAME=N, or -1 when absent.
    long long value(const std::string& name) const;
    // From its start to its end, in milliseconds.
    double ms() const { return static_cast<double>(endNs - startNs) / 1e6; }

    long long startNs = 0;
    long long endNs = 0;
    std::string output;
    int exitCode = -1;
};
