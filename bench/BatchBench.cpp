/*
 * Makes a list of changes from what the company's invoices hold now, has the program's command or
 * its floor run it in a child process, and judges the run afterwards. The two sides meet only
 * through files and process output: the list's path goes in, and a report beside the list comes
 * back. A run that writes uses its list up, since the invoices then hold the listed values and the
 * floor would answer "sin cambios" to the same rows. Each writing run therefore needs a new list.
 */
#include "BatchBench.h"

#include "RawJob.h"

#include <QDate>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <unordered_map>

using namespace BenchProgram;

namespace {

std::string dayMonthYear(const QDate& d)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", d.day(), d.month(), d.year());
    return text;
}

// What a child of the bench runs with: the login, its password on its
// standard input, never on its command line.
std::string password() { return env("MF_BENCH_PASSWORD") + "\n"; }

} // namespace

namespace BatchBench {

std::string writeList(const Target& direct, const std::string& folder, const std::string& name, int stream, int rows)
{
    RawJob job = floorJob();
    job.connectForList(direct.database(), env("MF_BENCH_USER"), env("MF_BENCH_PASSWORD"));
    const std::vector<int> active = job.activeSalespersons();
    if (active.empty())
        throw std::runtime_error("the company has no active salesperson");
    std::vector<Invoice> invoices;
    std::vector<std::pair<std::string, std::string>> named;
    for (int k = 0; k < rows; ++k) {
        invoices.push_back(invoice(stream, k));
        named.emplace_back(invoices.back().prefix, invoices.back().number);
    }
    job.readInPackets(named);
    // Points into the job's kept rows, so nothing may be read into the job while this map is in
    // use.
    std::unordered_map<std::string, const RawJob::Kept*> read;
    for (const RawJob::Kept& kept : job.kept())
        read.emplace(kept.prefix + ";" + kept.number, &kept);

    const std::string path = folder + "/" + name + ".csv";
    std::ofstream list(path, std::ios::binary | std::ios::trunc);
    list << "prefijo;numero;vence;vendedor\r\n";
    for (std::size_t k = 0; k < invoices.size(); ++k) {
        const std::string key = invoices[k].prefix + ";" + invoices[k].number;
        const auto at = read.find(key);
        if (at == read.end())
            throw std::runtime_error("invoice " + invoices[k].prefix + invoices[k].number + " was not found");
        const int due = job.keptDueDate(*at->second);
        // The date is packed as year*10000+month*100+day: 20110304 splits into 2011, 3 and 4 and
        // is listed as 05/03/2011. An invoice with no due date (0) gets a fixed one.
        const QDate next = due ? QDate(due / 10000, due / 100 % 100, due % 100).addDays(1) : QDate(2011, 3, 5);
        // May pick the salesperson the invoice already has; the changed date alone makes the row a
        // change.
        const int salesperson = active[(k + static_cast<std::size_t>(job.keptSalesperson(*at->second))) % active.size()];
        list << key << ';' << dayMonthYear(next) << ';' << salesperson << "\r\n";
    }
    job.detach();
    if (!list.flush())
        throw std::runtime_error("the list " + path + " could not be written");
    return path;
}

ChildRun runSystem(const Target& t, const std::string& list, bool simulate)
{
    std::vector<std::string> arguments{t.entry, env("MF_BENCH_USER"), t.company, "--lote", list, "--clave-stdin"};
    if (simulate)
        arguments.push_back("--simular");
    arguments.insert(arguments.begin(), MF_PROGRAM);
    return ChildRun::run(MF_PEAK_OF, arguments, password());
}

ChildRun runFloor(const Target& t, const std::string& list, bool simulate)
{
    // The floor takes its database from the environment, not from its arguments, so this must come
    // before the run.
    setenv("MF_BENCH_DATABASE", t.database().c_str(), 1);
    std::vector<std::string> arguments{MF_BATCH_FLOOR, list};
    if (simulate)
        arguments.push_back("--simular");
    return ChildRun::run(MF_PEAK_OF, arguments, password());
}

int reported(const std::string& list, const std::string& outcome)
{
    // Drops the four characters of ".csv": "a.csv" gives "a-resultado.csv".
    std::ifstream report(list.substr(0, list.size() - 4) + "-resultado.csv", std::ios::binary);
    if (!report)
        return -1;
    std::string line;
    int count = 0;
    // The leading separator makes the match cover the whole last cell, not just its ending.
    const std::string end = ";" + outcome;
    while (std::getline(report, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
            ++count;
    }
    return count;
}

// An empty answer means the run passed. A missing report counts as -1 rows, so it fails too.
std::string failure(const ChildRun& run, const std::string& list, bool simulate, int rows)
{
    if (!run.succeeded())
        return "ended with " + std::to_string(run.exitCode) + ": " + run.output.substr(0, 2000);
    if (simulate)
        return {};
    const int written = reported(list, "escrita");
    if (written != rows)
        return "its report has " + std::to_string(written) + " rows written of " + std::to_string(rows);
    return {};
}

} // namespace BatchBench
