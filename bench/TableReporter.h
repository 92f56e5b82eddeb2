#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <set>
#include <string>
#include <vector>

// The console report as usual, and, at the end, the table of each measure
// beside its floor: the medians of the runs, their ratio and the target.
// Benchmarks are named MEASURE/system|floor/WHERE; start-up has no WHERE.
// A measure taken in pairs (one run of each name per sample, the system's
// and the floor's in turn) gets the median of its pairs' ratios; one taken
// as repetitions of each name, the ratio of the two medians.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override;
    // The table in Markdown.
    std::string table() const;

private:
    struct Figures {
        double system;
        double floor;
        double ratio;
    };
    bool figures(const std::string& system, const std::string& floor, bool peak, Figures& out) const;

    // Median per benchmark name: milliseconds, or KiB for memory.
    std::map<std::string, double> medians_;
    // Samples of a paired name, in the order of the pairs (milliseconds).
    std::map<std::string, std::vector<double>> samples_;
    // Their peak memory (KiB), when they report one.
    std::map<std::string, std::vector<double>> peaks_;
    std::set<std::string> failed_;
};
