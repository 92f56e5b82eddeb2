#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

// The console report as usual, and, at the end, the table of each measure
// beside its floor: the medians of the runs, their ratio and the target.
// Benchmarks are named MEASURE/system|floor/WHERE; start-up has no WHERE.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override;
    // The table in Markdown.
    std::string table() const;

private:
    // Median per benchmark name: milliseconds, or KiB for memory.
    std::map<std::string, double> medians_;
};
