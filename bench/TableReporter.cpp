/*
 * Gathers benchmark results as the library reports them and turns them into a Markdown table of
 * the system's cost against its floor's. ReportRuns files each result under its benchmark's name,
 * as single samples or as a median, and figures() joins the "/system" and "/floor" names of one
 * row. table() therefore has something to show only after the benchmarks have run, and it leaves
 * out a row whose two sides are not both there or where either has failed.
 */
#include "TableReporter.h"

#include <algorithm>
#include <cstdio>

namespace {

struct Row {
    const char* measure;
    const char* label;
    // The last part of the benchmark's name, also shown in the table; empty for a measure that has
    // no such part.
    const char* where;
    // The highest ratio of system to floor that still counts as met.
    double target;
    bool peak = false; // the samples' peak memory rather than their time
};

// The table follows this order. Measure and place must match the names the benchmarks are
// registered under, or the row is left out. The two "command" rows read the same benchmark, one
// its times and one its peak memory.
const Row kRows[] = {
    {"startup", "start-up to first paint", "", 1.3},
    {"connect", "connect (CiaExit with the salesperson list)", "server", 1.15},
    {"connect", "connect (CiaExit with the salesperson list)", "embedded", 1.15},
    {"lookup", "lookup (NumeroExit)", "server", 1.15},
    {"lookup", "lookup (NumeroExit)", "embedded", 1.15},
    {"save", "save (SpeedButton3Click to the close)", "server", 1.15},
    {"save", "save (SpeedButton3Click to the close)", "embedded", 1.15},
    {"batch", "1,000 changes (--lote: connect, first pass, run)", "server", 1.20},
    {"batch", "1,000 changes (--lote: connect, first pass, run)", "embedded", 1.20},
    {"memory", "peak memory after a whole job", "server", 1.3},
    {"memory", "peak memory after a whole job", "embedded", 1.3},
    {"commandcheck", "the list command's first pass (--simular), the whole process", "server", 1.2},
    {"command", "the list command's run (--lote), the whole process", "server", 1.2},
    {"command", "peak memory of the list command's run", "server", 1.3, true},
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

// Needs at least one value; figures() makes sure of it. An even count gives the mean of the middle
// two: 1, 2, 4, 10 give 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The multipliers are units per second, so 2,500,000 ns become 2,500,000 * 1,000 / 1,000,000,000 =
// 2.5 ms.
double milliseconds(const benchmark::BenchmarkReporter::Run& run)
{
    return run.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond)
        / benchmark::GetTimeUnitMultiplier(run.time_unit);
}

} // namespace

void TableReporter::ReportRuns(const std::vector<Run>& reports)
{
    // Keeps the usual console output alongside the collecting.
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
        const std::string& name = run.run_name.function_name;
        if (run.error_occurred) {
            // One failed run is enough to drop the name's row, whatever its other runs gave.
            failed_.insert(name);
            continue;
        }
        // Samples are kept in the order they come, because figures() pairs the k-th of the system
        // with the k-th of the floor.
        if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) {
            samples_[name].push_back(milliseconds(run)); // one sample of a pair
            const auto peak = run.counters.find("peak_kib");
            if (peak != run.counters.end())
                peaks_[name].push_back(peak->second.value);
            continue;
        }
        // Of a benchmark with repetitions only the library's median is used; its single
        // repetitions and other aggregates are passed over.
        if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
            continue;
        // For these benchmarks the result is the counter, in KiB, and not the time.
        if (name.rfind("memory/", 0) == 0) {
            const auto counter = run.counters.find("peak_kib");
            if (counter != run.counters.end())
                medians_[name] = counter->second.value;
        } else {
            medians_[name] = milliseconds(run);
        }
    }
}

bool TableReporter::figures(const std::string& system, const std::string& floor, bool peak, Figures& out) const
{
    if (failed_.count(system) || failed_.count(floor))
        return false;
    const auto& paired = peak ? peaks_ : samples_;
    const auto systemSamples = paired.find(system);
    const auto floorSamples = paired.find(floor);
    if (systemSamples != paired.end() && floorSamples != paired.end()) {
        const std::vector<double>& a = systemSamples->second;
        const std::vector<double>& b = floorSamples->second;
        // Samples can be paired only when both sides have equally many.
        if (a.size() != b.size() || a.empty())
            return false;
        std::vector<double> ratios;
        for (std::size_t k = 0; k < a.size(); ++k)
            ratios.push_back(a[k] / b[k]);
        // The ratio is the median of the pairs' ratios, which need not be the quotient of the two
        // medians: 10, 20, 30 against 10, 10, 20 give 1, 2 and 1.5, so 1.5, while the medians 20
        // and 10 would give 2. A disturbance that hits both halves of a pair thus largely cancels
        // out.
        out = {median(a), median(b), median(ratios)};
        return true;
    }
    const auto a = medians_.find(system);
    const auto b = medians_.find(floor);
    if (a == medians_.end() || b == medians_.end())
        return false;
    out = {a->second, b->second, a->second / b->second};
    return true;
}

std::string TableReporter::table() const
{
    std::string out = "| Measure | Where | System | Floor | Ratio | Target | Met |\n"
                      "|---|---|---:|---:|---:|---:|---|\n";
    for (const Row& row : kRows) {
        const std::string suffix = row.where[0] ? std::string("/") + row.where : std::string();
        Figures f;
        // Asks for names such as "connect/system/server", or "startup/system" when there is no
        // place.
        if (!figures(std::string(row.measure) + "/system" + suffix, std::string(row.measure) + "/floor" + suffix,
                     row.peak, f))
            continue;
        const bool memory = std::string(row.measure) == "memory" || row.peak;
        const auto show = [memory](double v) {
            return memory ? format("%.1f MiB", v / 1024.0) : format("%.2f ms", v);
        };
        const double ratio = f.ratio;
        // The verdict uses the unrounded ratio. With a target of 1.15, 0.90 is a "no" for the
        // floor, 1.10 a "yes", and 1.152 a "no" although it is printed as 1.15.
        out += std::string("| ") + row.label + " | " + (row.where[0] ? row.where : "—") + " | "
            + show(f.system) + " | " + show(f.floor) + " | " + format("%.2f", ratio) + " | ≤ "
            + format("%.2f", row.target) + " | "
            + (ratio < kFloorBound ? "**no**: floor slower" : ratio <= row.target ? "yes" : "**no**") + " |\n";
    }
    return out;
}
