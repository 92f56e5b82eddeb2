// The tool's steps measured through its own code beside their floor, the
// same statements sent straight through Firebird's client API, in the same
// run: connect, lookup and save in this process, over the private server
// and embedded; start-up and peak memory in processes of their own (the
// probes). Prints the console report and then the table of figures and
// ratios (also written to $MF_BENCH_TABLE when set).
//
// Reads: MF_BENCH_SERVER_ENTRY / MF_BENCH_SERVER_COMPANY (a company on the
// private server: "localhost/PORT:DIR" and its code), MF_BENCH_EMBEDDED_ENTRY
// / MF_BENCH_EMBEDDED_COMPANY (a copy opened by the embedded engine: "DIR"),
// MF_BENCH_USER and MF_BENCH_PASSWORD. The companies are the ones that
// db/generate-large makes. scripts/bench sets all of them. With
// MF_BENCH_RTT_MS=MS (scripts/bench --rtt MS) it measures the server steps
// through a slow link instead (RttBench.h).
#include "BatchBench.h"
#include "BenchProgram.h"
#include "ChildRun.h"
#include "ProbePresenter.h"
#include "RawJob.h"
#include "RttBench.h"
#include "TableReporter.h"
#include "WindowJob.h"

#include <Application.h>
#include <BatchCheck.h>
#include <BatchCompany.h>
#include <BatchRun.h>
#include <ClientDataSet.h>
#include <DatabaseError.h>
#include <SqlConnection.h>
#include <Texts.h>
#include <TfModFactura.h>
#include <Tfdm.h>

#include <benchmark/benchmark.h>

#include <QDate>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

namespace {

using namespace BenchProgram;

// Runs the body; an error ends the benchmark with its text.
void guarded(benchmark::State& state, const std::function<void()>& body)
{
    try {
        body();
    } catch (const DatabaseError& e) {
        state.SkipWithError(e.message().toUtf8().constData());
    } catch (const Firebird::FbException& e) {
        state.SkipWithError(RawJob::message(Firebird::fb_get_master_interface(), e).c_str());
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void connectSystem(benchmark::State& state, const Target& t)
{
    guarded(state, [&] {
        Program p(t);
        for (auto _ : state) {
            p.dm->Valmora->setConnected(false);
            p.w->CVendedor->close();
            QCoreApplication::processEvents();
            const auto start = Clock::now();
            p.job.connect();
            state.SetIterationTime(seconds(start, Clock::now()));
            if (p.w->CVendedor->recordCount() == 0)
                throw std::runtime_error("no salespersons were loaded");
        }
    });
}

void connectFloor(benchmark::State& state, const Target& t)
{
    guarded(state, [&] {
        RawJob job = floorJob();
        for (auto _ : state) {
            job.detach();
            const auto start = Clock::now();
            const int rows = job.connect(t.database(), env("MF_BENCH_USER"), env("MF_BENCH_PASSWORD"));
            state.SetIterationTime(seconds(start, Clock::now()));
            if (rows == 0)
                throw std::runtime_error("no salespersons were read");
        }
    });
}

void lookupSystem(benchmark::State& state, const Target& t)
{
    guarded(state, [&] {
        Program p(t);
        p.job.connect();
        int k = 0;
        for (auto _ : state) {
            const Invoice inv = invoice(1, k++);
            // Typed before: the step is what leaving Número runs.
            p.job.typeInvoiceNumber(q(inv.prefix), q(inv.number));
            QCoreApplication::processEvents();
            const auto start = Clock::now();
            p.job.leaveNumber();
            state.SetIterationTime(seconds(start, Clock::now()));
            if (p.w->CFactura->state() != DataSetState::Edit)
                throw std::runtime_error("invoice " + inv.prefix + inv.number + " was not loaded");
        }
    });
}

void lookupFloor(benchmark::State& state, const Target& t)
{
    guarded(state, [&] {
        Floor floor;
        // Where the program is when the operator types a number: connected,
        // the salesperson list read, the window shown.
        floor.job.connect(t.database(), env("MF_BENCH_USER"), env("MF_BENCH_PASSWORD"));
        int k = 0;
        for (auto _ : state) {
            const Invoice inv = invoice(1, k++);
            floor.typeNumber();
            QCoreApplication::processEvents();
            const auto start = Clock::now();
            const bool found = floor.lookUp(inv.prefix, inv.number);
            state.SetIterationTime(seconds(start, Clock::now()));
            if (!found)
                throw std::runtime_error("invoice " + inv.prefix + inv.number + " was not found");
        }
    });
}

void saveSystem(benchmark::State& state, const Target& t)
{
    guarded(state, [&] {
        Program p(t);
        p.job.connect();
        int k = 0;
        for (auto _ : state) {
            // The window closed at the end of the last save: show it again,
            // with its salesperson list, and load the next invoice.
            if (!p.w->isVisible()) {
                p.show();
                p.w->CVendedor->open();
            }
            const Invoice inv = invoice(2, k++);
            p.job.lookUp(q(inv.prefix), q(inv.number));
            p.job.changeDueDateAndSalesperson();
            QCoreApplication::processEvents();
            const auto start = Clock::now();
            p.job.save();
            state.SetIterationTime(seconds(start, Clock::now()));
            if (p.w->isVisible())
                throw std::runtime_error("the window did not close after saving " + inv.prefix + inv.number);
        }
    });
}

void saveFloor(benchmark::State& state, const Target& t)
{
    guarded(state, [&] {
        RawJob job = floorJob();
        job.connect(t.database(), env("MF_BENCH_USER"), env("MF_BENCH_PASSWORD"));
        int k = 0;
        for (auto _ : state) {
            const Invoice inv = invoice(3, k++);
            if (!job.lookup(inv.prefix, inv.number))
                throw std::runtime_error("invoice " + inv.prefix + inv.number + " was not found");
            const int due = job.dueDate();
            const QDate next = due ? QDate(due / 10000, due / 100 % 100, due % 100).addDays(1) : QDate(2011, 3, 5);
            const int salesperson = job.salesperson() % 50 + 1;
            const auto start = Clock::now();
            job.save(next.year(), next.month(), next.day(), salesperson);
            state.SetIterationTime(seconds(start, Clock::now()));
        }
    });
}

// A list of changes: a thousand invoices of a stream, each to a due date
// of the round's own, so that every row is written. The rounds are counted
// across the pairs, each taking invoices no earlier round took, from a start
// of the run's own (ten apart every ten seconds): a later run on the same
// company finds nothing already at its targets.
constexpr int kBatchRows = 1000;
int g_batchRound = static_cast<int>((std::time(nullptr) / 10) % 3000) * 10;

QDate batchDue(int round)
{
    return QDate(2013, 1, 1).addDays(round);
}

void batchSystem(benchmark::State& state, const Target& t, int stream)
{
    guarded(state, [&] {
        for (auto _ : state) {
            const int iteration = g_batchRound++;
            std::vector<Change> list;
            for (int i = 0; i < kBatchRows; ++i) {
                const Invoice inv = invoice(stream, iteration * kBatchRows + i);
                Change c;
                c.line = i + 2;
                c.prefijo = q(inv.prefix);
                c.numero = q(inv.number);
                c.vence = batchDue(iteration);
                list.push_back(std::move(c));
            }
            const auto start = Clock::now();
            BatchCompany company;
            company.connect(q(t.entry), q(env("MF_BENCH_USER")), q(env("MF_BENCH_PASSWORD")), q(t.company));
            const BatchCheck::Result checked = BatchCheck::run(company, list, false);
            if (!checked.refusals.empty())
                throw std::runtime_error("the list was refused: " + checked.refusals.front().text.toStdString());
            QString notWritten;
            const BatchRun::Totals totals = BatchRun::run(company, checked, [&](const CheckedChange& c, const QString& outcome) {
                if (notWritten.isEmpty() && outcome != Texts::batchWritten())
                    notWritten = c.invoice() + QStringLiteral(": ") + outcome;
            });
            company.save().settleBeforeExit();
            state.SetIterationTime(seconds(start, Clock::now()));
            if (totals.written != kBatchRows)
                throw std::runtime_error("not every row of the list was written: " + notWritten.toStdString());
        }
    });
}

// The floor: the same invoices found and saved straight through the client
// API, the trigger switched per invoice as the save does.
void batchFloor(benchmark::State& state, const Target& t, int stream)
{
    guarded(state, [&] {
        for (auto _ : state) {
            const int iteration = g_batchRound++;
            const QDate due = batchDue(iteration);
            const auto start = Clock::now();
            RawJob job = floorJob();
            job.connect(t.database(), env("MF_BENCH_USER"), env("MF_BENCH_PASSWORD"));
            for (int i = 0; i < kBatchRows; ++i) {
                const Invoice inv = invoice(stream, iteration * kBatchRows + i);
                if (!job.lookup(inv.prefix, inv.number))
                    throw std::runtime_error("invoice " + inv.prefix + inv.number + " was not found");
                job.save(due.year(), due.month(), due.day(), job.salesperson());
            }
            job.detach();
            state.SetIterationTime(seconds(start, Clock::now()));
        }
    });
}

void startup(benchmark::State& state, const std::string& probe)
{
    for (auto _ : state) {
        const ChildRun run = ChildRun::run(probe, {"first-paint"});
        const long long paint = run.value("paint_ns");
        if (!run.succeeded() || paint < 0) {
            state.SkipWithError(("start-up probe failed: " + run.output).c_str());
            break;
        }
        state.SetIterationTime(static_cast<double>(paint - run.startNs) / 1e9);
    }
}

void memory(benchmark::State& state, const std::string& probe, const Target& t, int stream)
{
    int k = 0;
    long long peak = 0;
    for (auto _ : state) {
        const Invoice inv = invoice(stream, static_cast<int>(state.iterations()) + 1000 * k++);
        setenv("MF_BENCH_ENTRY", t.entry.c_str(), 1);
        setenv("MF_BENCH_COMPANY", t.company.c_str(), 1);
        setenv("MF_BENCH_DATABASE", t.database().c_str(), 1);
        setenv("MF_BENCH_PREFIX", inv.prefix.c_str(), 1);
        setenv("MF_BENCH_NUMBER", inv.number.c_str(), 1);
        const auto start = Clock::now();
        const ChildRun run = ChildRun::run(probe, {"job"});
        state.SetIterationTime(seconds(start, Clock::now()));
        peak = run.value("peak_kib");
        if (!run.succeeded() || peak < 0) {
            state.SkipWithError(("job probe failed on " + t.name + ": " + run.output).c_str());
            break;
        }
    }
    state.counters["peak_kib"] = static_cast<double>(peak);
}

// A run on a list of ROWS changes, the program's command or its floor, each
// sample on a list of invoices of its own written just before it (untimed),
// from the company straight: the whole process timed, from its start to its
// end, and its peak memory kept. SIMULATE: the first pass alone.
void command(benchmark::State& state, const Target& t, bool system, bool simulate, int rows)
{
    static int lists = 0;
    const std::string folder = env("MF_BENCH_BATCH_DIR");
    for (auto _ : state) {
        const int stream = 40 + lists++;
        std::string list;
        guarded(state, [&] {
            list = BatchBench::writeList(t, folder, (system ? "system-" : "floor-") + std::to_string(stream), stream,
                                         rows);
        });
        if (list.empty())
            break;
        const ChildRun run = system ? BatchBench::runSystem(t, list, simulate) : BatchBench::runFloor(t, list, simulate);
        const std::string failed = BatchBench::failure(run, list, simulate, rows);
        if (!failed.empty()) {
            state.SkipWithError(((system ? "the command on " : "the floor on ") + list + ": " + failed).c_str());
            break;
        }
        state.SetIterationTime(run.ms() / 1000.0);
        state.counters["peak_kib"] = static_cast<double>(run.value("peak_kib"));
    }
}

benchmark::internal::Benchmark* add(const std::string& name, std::function<void(benchmark::State&)> fn,
                                    int iterations, int repetitions)
{
    return benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& s) { fn(s); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
}

// A step's system and floor samples in pairs, the first alternating, so
// that each pair meets the same machine. See docs/benchmarks.md.
void addPairs(const std::string& measure, const std::string& where,
              const std::function<void(benchmark::State&)>& system,
              const std::function<void(benchmark::State&)>& floor, int iterations, int pairs)
{
    for (int k = 0; k < pairs; ++k) {
        const bool systemFirst = k % 2 == 0;
        for (const bool isSystem : {systemFirst, !systemFirst})
            add(measure + (isSystem ? "/system" : "/floor") + (where.empty() ? "" : "/" + where),
                isSystem ? system : floor, iterations, 1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    exportFloorSaveWork(); // for the floor's probe
    Application app(argc, argv);
    // The window closes after each save; the application must not end.
    QApplication::setQuitOnLastWindowClosed(false);
    ProbePresenter presenter;

    // scripts/bench --rtt MS: the server steps over a slow link instead.
    if (const int rtt = std::atoi(env("MF_BENCH_RTT_MS").c_str()); rtt > 0) {
        const int code = RttBench::run(rtt, {"server", env("MF_BENCH_SERVER_ENTRY"), env("MF_BENCH_SERVER_COMPANY")},
                                       env("MF_BENCH_TABLE"));
        if (presenter.failed())
            std::cerr << "a box was shown during the benchmarks (see above)\n";
        return presenter.failed() ? 1 : code;
    }

    const Target targets[] = {
        {"server", env("MF_BENCH_SERVER_ENTRY"), env("MF_BENCH_SERVER_COMPANY")},
        {"embedded", env("MF_BENCH_EMBEDDED_ENTRY"), env("MF_BENCH_EMBEDDED_COMPANY")},
    };
    const int reps = 15;
    const int lookupReps = 31;
    // The steps first, the probes' processes after them: a run of start-ups
    // slows the machine for a while. See docs/benchmarks.md.
    for (const Target& t : targets) {
        if (t.entry.empty() || t.company.empty())
            continue;
        addPairs("connect", t.name, [t](auto& s) { connectSystem(s, t); }, [t](auto& s) { connectFloor(s, t); },
                 10, reps);
        // A lookup is a tenth of a millisecond: a run of 30 (the first on a
        // new connection, with the two prepares) is short enough that one
        // disturbed run moves the median of 7, so its median takes 15.
        addPairs("lookup", t.name, [t](auto& s) { lookupSystem(s, t); }, [t](auto& s) { lookupFloor(s, t); }, 30,
                 lookupReps);
        addPairs("save", t.name, [t](auto& s) { saveSystem(s, t); }, [t](auto& s) { saveFloor(s, t); }, 10, reps);
        // A thousand changes take seconds: three pairs, each on invoices of
        // its own streams.
        addPairs("batch", t.name, [t](auto& s) { batchSystem(s, t, 20); }, [t](auto& s) { batchFloor(s, t, 21); }, 1, 3);
    }
    // The list command itself on the server's company, each sample a
    // process of its own: its first pass alone (--simular), then its whole
    // run, with the report and the peak memory.
    const int batchRows = env("MF_BENCH_BATCH_ROWS").empty() ? 1000 : std::max(1, std::atoi(env("MF_BENCH_BATCH_ROWS").c_str()));
    const int batchPairs = batchRows > 2000 ? 1 : 3;
    if (!targets[0].entry.empty() && !targets[0].company.empty() && !env("MF_BENCH_BATCH_DIR").empty()) {
        const Target t = targets[0];
        for (const bool simulate : {true, false})
            addPairs(simulate ? "commandcheck" : "command", t.name,
                     [t, simulate, batchRows](auto& s) { command(s, t, true, simulate, batchRows); },
                     [t, simulate, batchRows](auto& s) { command(s, t, false, simulate, batchRows); }, 1, batchPairs);
    }
    int stream = 10;
    for (const Target& t : targets) {
        if (t.entry.empty() || t.company.empty())
            continue;
        const int system = stream++;
        const int floor = stream++;
        add("memory/system/" + t.name, [t, system](auto& s) { memory(s, MF_WINDOW_PROBE, t, system); }, 1, 5);
        add("memory/floor/" + t.name, [t, floor](auto& s) { memory(s, MF_BARE_PROBE, t, floor); }, 1, 5);
    }
    addPairs("startup", "", [](auto& s) { startup(s, MF_WINDOW_PROBE); }, [](auto& s) { startup(s, MF_BARE_PROBE); },
             3, reps);

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (presenter.failed())
        std::cerr << "a box was shown during the benchmarks (see above)\n";

    const std::string table = "The list command's runs on lists of " + std::to_string(batchRows) + " rows.\n\n" + reporter.table();
    std::cout << "\n" << table;
    const std::string path = env("MF_BENCH_TABLE");
    if (!path.empty())
        std::ofstream(path) << table;
    return 0;
}
