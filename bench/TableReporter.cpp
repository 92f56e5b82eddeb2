#include "TableReporter.h"

#include <cstdio>

namespace {

struct Row {
    const char* measure;
    const char* label;
    const char* where;
    double target;
};

const Row kRows[] = {
    {"startup", "start-up to first paint", "", 1.3},
    {"connect", "connect (CiaExit with the salesperson list)", "server", 1.15},
    {"connect", "connect (CiaExit with the salesperson list)", "embedded", 1.15},
    {"lookup", "lookup (NumeroExit)", "server", 1.15},
    {"lookup", "lookup (NumeroExit)", "embedded", 1.15},
    {"save", "save (SpeedButton3Click to the close)", "server", 1.15},
    {"save", "save (SpeedButton3Click to the close)", "embedded", 1.15},
    {"memory", "peak memory after a whole job", "server", 1.3},
    {"memory", "peak memory after a whole job", "embedded", 1.3},
};

// A floor does what the program does with the fewest calls there are: a
// program measurably faster than its floor means the floor does more.
constexpr double kFloorBound = 0.95;

std::string format(const char* f, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, f, v);
    return text;
}

} // namespace

void TableReporter::ReportRuns(const std::vector<Run>& reports)
{
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
        if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred)
            continue;
        const std::string& name = run.run_name.function_name;
        if (name.rfind("memory/", 0) == 0) {
            const auto counter = run.counters.find("peak_kib");
            if (counter != run.counters.end())
                medians_[name] = counter->second.value;
        } else {
            medians_[name] = run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond)
                / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
}

std::string TableReporter::table() const
{
    std::string out = "| Measure | Where | System | Floor | Ratio | Target | Met |\n"
                      "|---|---|---:|---:|---:|---:|---|\n";
    for (const Row& row : kRows) {
        const std::string suffix = row.where[0] ? std::string("/") + row.where : std::string();
        const auto system = medians_.find(std::string(row.measure) + "/system" + suffix);
        const auto floor = medians_.find(std::string(row.measure) + "/floor" + suffix);
        if (system == medians_.end() || floor == medians_.end())
            continue;
        const bool memory = std::string(row.measure) == "memory";
        const auto show = [memory](double v) {
            return memory ? format("%.1f MiB", v / 1024.0) : format("%.2f ms", v);
        };
        const double ratio = system->second / floor->second;
        out += std::string("| ") + row.label + " | " + (row.where[0] ? row.where : "—") + " | "
            + show(system->second) + " | " + show(floor->second) + " | " + format("%.2f", ratio) + " | ≤ "
            + format("%.2f", row.target) + " | "
            + (ratio < kFloorBound ? "**no**: floor slower" : ratio <= row.target ? "yes" : "**no**") + " |\n";
    }
    return out;
}
