// The floor of a run on a list of changes: what the program's command sends
// for it, straight through the client library, in a process of its own as
// the command is one.
//   mf_batch_floor LIST [--simular]
// The password is the first line of standard input, as the command's
// --clave-stdin reads it; MF_BENCH_DATABASE names the database as the
// command joins it, MF_BENCH_USER the login, and MF_BENCH_SWITCH_OFF,
// MF_BENCH_SWITCH_ON, MF_BENCH_FLOOR_JOURNAL and MF_BENCH_INSPECT what its
// saves take from the program (mf_bench sets them). The list is the
// bench's own (BatchBench writes it): "prefijo;numero;vence;vendedor", no
// quotes, dates as day/month/year, the salesperson by code.
//   the connect  attach, the look at the database, the journal's debts;
//   first pass   the invoices in packets of 50 (one select each), the
//                active salespersons once, each row found once and its
//                salesperson active; with --simular each packet's ledger
//                counts and a line per row, and the end;
//   the run      the report's header on the disk; then per row, the save
//                of the invoice as the first pass read it, and its report
//                line on the disk before the next.
// Prints "rows=N written=N". A Qt application object is made first, as the
// command makes one: the memory and the start it costs are the floor's too.
#include "RawJob.h"

#include <DurableFile.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::string env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = line.find(';', from);
        cells.push_back(line.substr(from, to == std::string::npos ? std::string::npos : to - from));
        if (to == std::string::npos)
            return cells;
        from = to + 1;
    }
}

struct Row {
    std::string line; // as read, for the report
    std::string prefix;
    std::string number;
    int due = 0; // year*10000+month*100+day; 0: kept as it is
    int salesperson = 0; // 0: kept as it is
    const RawJob::Kept* invoice = nullptr;
};

int dateOf(const std::string& text)
{
    int d = 0, m = 0, y = 0;
    if (text.empty() || std::sscanf(text.c_str(), "%d/%d/%d", &d, &m, &y) != 3)
        return 0;
    return y * 10000 + m * 100 + d;
}

std::string key(const std::string& prefix, const std::string& number)
{
    return prefix + '\0' + number;
}

int run(const std::string& listPath, bool simulate)
{
    std::string password;
    if (!std::getline(std::cin, password) || password.empty()) {
        std::fprintf(stderr, "no password on standard input\n");
        return 2;
    }
    std::ifstream list(listPath, std::ios::binary);
    std::string line;
    if (!std::getline(list, line)) {
        std::fprintf(stderr, "empty list\n");
        return 3;
    }
    const std::string header = line.substr(0, line.find_last_not_of('\r') + 1);
    std::vector<Row> rows;
    while (std::getline(list, line)) {
        line = line.substr(0, line.find_last_not_of('\r') + 1);
        if (line.empty())
            continue;
        const std::vector<std::string> cells = fields(line);
        if (cells.size() != 4) {
            std::fprintf(stderr, "line of %zu fields: %s\n", cells.size(), line.c_str());
            return 3;
        }
        rows.push_back({line, cells[0], cells[1], dateOf(cells[2]), cells[3].empty() ? 0 : std::atoi(cells[3].c_str())});
    }

    RawJob job(Firebird::fb_get_master_interface(), {env("MF_BENCH_SWITCH_OFF"), env("MF_BENCH_SWITCH_ON"),
                                                     env("MF_BENCH_FLOOR_JOURNAL"), env("MF_BENCH_INSPECT")});
    try {
        job.connectForList(env("MF_BENCH_DATABASE"), env("MF_BENCH_USER"), password);

        // The first pass: every invoice, then the salespersons.
        std::vector<std::pair<std::string, std::string>> named;
        for (const Row& row : rows)
            named.emplace_back(row.prefix, row.number);
        job.readInPackets(named);
        std::unordered_map<std::string, const RawJob::Kept*> found;
        for (const RawJob::Kept& invoice : job.kept())
            if (!found.emplace(key(invoice.prefix, invoice.number), &invoice).second) {
                std::fprintf(stderr, "invoice %s%s more than once\n", invoice.prefix.c_str(), invoice.number.c_str());
                return 3;
            }
        std::vector<int> active = job.activeSalespersons();
        std::sort(active.begin(), active.end());
        for (Row& row : rows) {
            const auto at = found.find(key(row.prefix, row.number));
            if (at == found.end() || (row.salesperson && !std::binary_search(active.begin(), active.end(), row.salesperson))) {
                std::fprintf(stderr, "row refused: %s\n", row.line.c_str());
                return 3;
            }
            row.invoice = at->second;
        }

        if (simulate) {
            for (std::size_t from = 0; from < rows.size(); from += RawJob::kPacket) {
                std::vector<int> ids;
                for (std::size_t i = from; i < std::min(rows.size(), from + RawJob::kPacket); ++i)
                    ids.push_back(rows[i].invoice->id);
                job.countMovements(ids);
            }
            for (const Row& row : rows)
                std::printf("%s%s: vence %d -> %d, vendedor %d -> %d\n", row.prefix.c_str(), row.number.c_str(),
                            job.keptDueDate(*row.invoice), row.due, job.keptSalesperson(*row.invoice), row.salesperson);
            std::printf("rows=%zu written=0\n", rows.size());
            job.leave();
            return 0;
        }

        // The report beside the list, row by row on the disk.
        const std::string report = listPath.substr(0, listPath.size() - 4) + "-resultado.csv";
        if (!DurableFile::write(report, header + ";resultado\r\n"))
            throw std::runtime_error("the report " + report + " could not be written");
        int written = 0;
        for (const Row& row : rows) {
            const int oldDue = job.keptDueDate(*row.invoice);
            const int oldSalesperson = job.keptSalesperson(*row.invoice);
            const int due = row.due ? row.due : oldDue;
            const int salesperson = row.salesperson ? row.salesperson : oldSalesperson;
            std::string outcome = "sin cambios";
            if (due != oldDue || salesperson != oldSalesperson) {
                job.saveKept(*row.invoice, due / 10000, due / 100 % 100, due % 100, salesperson);
                outcome = "escrita";
                ++written;
            }
            if (!DurableFile::append(report, row.line + ";" + outcome + "\r\n"))
                throw std::runtime_error("the report " + report + " could not be written");
            std::printf("%s%s: %s\n", row.prefix.c_str(), row.number.c_str(), outcome.c_str());
        }
        std::printf("rows=%zu written=%d\n", rows.size(), written);
        job.leave(); // the process ends here, as the command's does
    } catch (const Firebird::FbException& e) {
        std::fprintf(stderr, "%s\n", RawJob::message(Firebird::fb_get_master_interface(), e).c_str());
        return 4;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 4;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--simular") != 0) || argc > 3) {
        std::fprintf(stderr, "usage: mf_batch_floor LIST [--simular]\n");
        return 2;
    }
    return run(argv[1], argc == 3);
}
