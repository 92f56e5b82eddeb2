/*
 * Times each step of the program and of its floor, RawJob, through the delaying relay and sets the
 * two side by side as rows of a Markdown table. A step function does its preparation first,
 * brackets the timed calls with the Meter's start and stop, checks the outcome afterwards, and
 * returns one Runs with kRuns samples. RttBench::run owns the relay and the single Meter, and
 * takes the steps one after another, the system before the floor. The order matters because the
 * relay's counter is one total over its connections: traffic of two steps at once could not be
 * told apart.
 */
#include "RttBench.h"

#include "BatchBench.h"
#include "ChildRun.h"
#include "RawJob.h"
#include "RttProxy.h"

#include <ClientDataSet.h>
#include <DatabaseError.h>
#include <SqlConnection.h>

#include <QDate>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <vector>

using namespace BenchProgram;

namespace {

constexpr int kRuns = 5;

// The runs of one step by one side: times and round trips.
struct Runs {
    std::vector<double> ms;
    std::vector<long long> trips;

    void add(double milliseconds, long long roundTrips)
    {
        ms.push_back(milliseconds);
        trips.push_back(roundTrips);
    }
};

// Takes its own copy because sorting reorders it. With an even count it gives the upper of the two
// middle values; with the 5 runs used here it is the third smallest. No values give zero.
template <typename T>
T median(std::vector<T> v)
{
    if (v.empty())
        return T{};
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Shows whether the count was steady: runs of 7, 7, 8, 7, 7 read "7–8", five runs of 7 read "7".
// On an empty list both iterators are the end, which must be tested before either is read.
std::string tripsText(const Runs& r)
{
    const auto [lo, hi] = std::minmax_element(r.trips.begin(), r.trips.end());
    if (lo == r.trips.end())
        return "—";
    return *lo == *hi ? std::to_string(*lo) : std::to_string(*lo) + "–" + std::to_string(*hi);
}

std::string msText(const Runs& r)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", median(r.ms));
    return text;
}

// Counts the round trips and the time of one timed part.
class Meter {
public:
    // Keeps only a reference, so the relay has to outlive the meter.
    explicit Meter(const RttProxy& proxy) : proxy_(proxy) {}
    // The clock is read last, so that reading the counter stays outside the measured time.
    void start()
    {
        trips_ = proxy_.roundTrips();
        from_ = Clock::now();
    }
    void stop(Runs& into) const
    {
        // The relay's counter never goes back to zero between steps, hence the difference from the
        // value at start.
        into.add(seconds(from_, Clock::now()) * 1000.0, proxy_.roundTrips() - trips_);
    }
    // The relay's running total, for the steps done in a child process: they take their own
    // differences, and their times from the child instead of this clock.
    long long trips() const { return proxy_.roundTrips(); }

private:
    const RttProxy& proxy_;
    long long trips_ = 0;
    Clock::time_point from_;
};

// Throws out of the step and through the table's loop, so one bad run ends the whole measurement
// and no row is made from it.
void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what);
}

std::string user() { return env("MF_BENCH_USER"); }
std::string password() { return env("MF_BENCH_PASSWORD"); }

// One program serves the five runs, so each must first be brought back to the unconnected state.
// The salesperson list is closed too, since its reading belongs to the step, and pending events
// are handled before the clock starts.
Runs connectSystem(const Target& t, Meter& m)
{
    Runs r;
    Program p(t);
    for (int i = 0; i < kRuns; ++i) {
        p.dm->Valmora->setConnected(false);
        p.w->CVendedor->close();
        QCoreApplication::processEvents();
        m.start();
        p.job.connect();
        m.stop(r);
        check(p.w->CVendedor->recordCount() > 0, "no salespersons were loaded");
    }
    return r;
}

// The same job is attached again for each run; the detach comes before the start, so that its own
// exchanges are not counted.
Runs connectFloor(const Target& t, Meter& m)
{
    Runs r;
    RawJob job = floorJob();
    for (int i = 0; i < kRuns; ++i) {
        job.detach();
        m.start();
        const int rows = job.connect(t.database(), user(), password());
        m.stop(r);
        check(rows > 0, "no salespersons were read");
    }
    return r;
}

// Asks for the same stream and indexes as lookupFloor, which a step that only reads can share. The
// steps that save are given a different stream for each side: 21 and 22, 23 and 24, and from 90 up
// for the lists.
Runs lookupSystem(const Target& t, Meter& m)
{
    Runs r;
    Program p(t);
    p.job.connect();
    for (int i = 0; i < kRuns; ++i) {
        const Invoice inv = invoice(20, i);
        p.job.typeInvoiceNumber(q(inv.prefix), q(inv.number)); // typed before the step
        QCoreApplication::processEvents();
        m.start();
        p.job.leaveNumber();
        m.stop(r);
        check(p.w->CFactura->state() == DataSetState::Edit, "invoice " + inv.prefix + inv.number + " was not loaded");
    }
    return r;
}

Runs lookupFloor(const Target& t, Meter& m)
{
    Runs r;
    Floor floor;
    floor.job.connect(t.database(), user(), password()); // connected as the program is, its list read
    for (int i = 0; i < kRuns; ++i) {
        const Invoice inv = invoice(20, i);
        floor.typeNumber();
        QCoreApplication::processEvents();
        m.start();
        const bool found = floor.lookUp(inv.prefix, inv.number);
        m.stop(r);
        check(found, "invoice " + inv.prefix + inv.number + " was not found");
    }
    return r;
}

// The save with the end of the program: up to the connection's close.
Runs saveSystem(const Target& t, Meter& m)
{
    // Each run needs a new program, because the timed part goes on to the program's end. Login and
    // lookup come before the start.
    Runs r;
    for (int i = 0; i < kRuns; ++i) {
        Program p(t);
        p.job.connect();
        const Invoice inv = invoice(21, i);
        p.job.lookUp(q(inv.prefix), q(inv.number));
        p.job.changeDueDateAndSalesperson();
        QCoreApplication::processEvents();
        m.start();
        p.job.save();
        // Read before end(), so that it tells what the save itself did to the window; it is
        // checked only after the stop.
        const bool closed = !p.w->isVisible();
        p.end();
        m.stop(r);
        check(closed, "the window did not close after saving " + inv.prefix + inv.number);
    }
    return r;
}

// Each run takes a new job and attachment, since leave() gives the attachment up inside the timed
// part.
Runs saveFloor(const Target& t, Meter& m)
{
    Runs r;
    for (int i = 0; i < kRuns; ++i) {
        RawJob job = floorJob();
        job.connect(t.database(), user(), password());
        const Invoice inv = invoice(22, i);
        check(job.lookup(inv.prefix, inv.number), "invoice " + inv.prefix + inv.number + " was not found");
        const int due = job.dueDate();
        // Unpacks year*10000+month*100+day: 20110304 gives 2011, 3 and 4, and so 5 March. Adding
        // the day through QDate carries over the ends of months and years. A NULL date arrives as
        // 0 and gets a fixed one instead.
        const QDate next = due ? QDate(due / 10000, due / 100 % 100, due % 100).addDays(1) : QDate(2011, 3, 5);
        // Gives a code from 1 to 50 that differs from the present one, so the column really
        // changes: 7 becomes 8, and 50 becomes 1.
        const int salesperson = job.salesperson() % 50 + 1;
        m.start();
        job.save(next.year(), next.month(), next.day(), salesperson);
        job.leave(); // as the program ends: left to the process's end
        m.stop(r);
    }
    return r;
}

// A whole job in a process of its own (the probe's), from the login to
// the program's end; its time as the probe reports it.
Runs wholeJob(const std::string& probe, const Target& t, int stream, Meter& m)
{
    Runs r;
    for (int i = 0; i < kRuns; ++i) {
        const Invoice inv = invoice(stream, i);
        // The target and the invoice are handed over in the environment, overwritten on every run;
        // the last values stay set in this process.
        setenv("MF_BENCH_ENTRY", t.entry.c_str(), 1);
        setenv("MF_BENCH_COMPANY", t.company.c_str(), 1);
        setenv("MF_BENCH_DATABASE", t.database().c_str(), 1);
        setenv("MF_BENCH_PREFIX", inv.prefix.c_str(), 1);
        setenv("MF_BENCH_NUMBER", inv.number.c_str(), 1);
        const long long before = m.trips();
        const ChildRun run = ChildRun::run(probe, {"job"});
        const long long ns = run.value("job_ns");
        // A negative time is refused like a failed process, before it can enter the median.
        check(run.succeeded() && ns >= 0, "job probe failed: " + run.output);
        r.add(static_cast<double>(ns) / 1e6, m.trips() - before);
    }
    return r;
}

// A run on a list of changes, a process of its own through the relay, on
// lists of 4 and of 8 invoices: what the second costs more is what 4
// invoices cost, the connect and the first pass's one packet aside. Each
// list is written from the company straight, untimed.
Runs perInvoice(const Target& direct, const Target& relayed, Meter& m, bool system)
{
    // Shared by the system's and the floor's calls, so that every list has its own stream and file
    // name: ten lists per call, 90 to 99 for the first call and 100 to 109 for the second.
    static int lists = 0;
    Runs r;
    const std::string folder = env("MF_BENCH_BATCH_DIR");
    for (int i = 0; i < kRuns; ++i) {
        double ms[2] = {0, 0};
        long long trips[2] = {0, 0};
        for (const int size : {4, 8}) {
            const int stream = 90 + lists++;
            const std::string list = BatchBench::writeList(direct, folder, "rtt-" + std::to_string(stream), stream, size);
            const long long before = m.trips();
            const ChildRun run = system ? BatchBench::runSystem(relayed, list, false) : BatchBench::runFloor(relayed, list, false);
            const std::string failed = BatchBench::failure(run, list, false, size);
            check(failed.empty(), (system ? "the command on " : "the floor on ") + list + ": " + failed);
            // The size picks the slot: 4 / 8 is 0 and 8 / 8 is 1.
            ms[size / 8] = run.ms();
            trips[size / 8] = m.trips() - before;
        }
        // With 30 round trips for 4 invoices and 54 for 8, an invoice costs (54 - 30) / 4 = 6. The
        // trips are divided as whole numbers, the times are not.
        r.add((ms[1] - ms[0]) / 4, (trips[1] - trips[0]) / 4);
    }
    return r;
}

// The goal is text for the last column and is not compared with the result. The functions are
// std::function because some steps are lambdas that capture the direct server.
struct Step {
    const char* label;
    const char* goal;
    std::function<Runs(const Target&, Meter&)> system;
    std::function<Runs(const Target&, Meter&)> floor;
};

} // namespace

int RttBench::run(int rttMs, const Target& server, const std::string& tablePath)
{
    // "localhost/PORT:DIR": the relay goes in front of PORT.
    const auto slash = server.entry.find('/');
    // Searched from the slash on, so that it is the colon after the port. In "localhost/3051:/db"
    // the slash is at 9 and the colon at 14, which leaves the four characters "3051".
    const auto colon = server.entry.find(':', slash == std::string::npos ? 0 : slash);
    if (slash == std::string::npos || colon == std::string::npos) {
        std::cerr << "rtt: the server entry is not HOST/PORT:DIR: " << server.entry << "\n";
        return 1;
    }
    const std::string host = server.entry.substr(0, slash);
    const int port = std::atoi(server.entry.substr(slash + 1, colon - slash - 1).c_str());
    try {
        // Half the round trip in microseconds: 20 ms becomes 10,000 each way.
        RttProxy proxy(host, port, std::chrono::microseconds(rttMs * 500));
        // Only host and port are replaced; the rest is kept from the colon on, so the same
        // databases are reached through the relay.
        const Target relayed{server.name, "127.0.0.1/" + std::to_string(proxy.port()) + server.entry.substr(colon),
                             server.company};
        Meter meter(proxy);
        const Step steps[] = {
            {"connect (CiaExit with the salesperson list's first packet)", "≤ 8", connectSystem, connectFloor},
            {"lookup (NumeroExit)", "≤ 2", lookupSystem, lookupFloor},
            {"save (SpeedButton3Click to the program's end)", "≤ 7", saveSystem, saveFloor},
            {"whole job (login to the program's end)", "≤ 18",
             [](const Target& t, Meter& m) { return wholeJob(MF_WINDOW_PROBE, t, 23, m); },
             [](const Target& t, Meter& m) { return wholeJob(MF_BARE_PROBE, t, 24, m); }},
            {"list of changes (--lote), per invoice", "≤ 6",
             [&server](const Target& t, Meter& m) { return perInvoice(server, t, m, true); },
             [&server](const Target& t, Meter& m) { return perInvoice(server, t, m, false); }},
        };
        std::string table = "Round-trip time " + std::to_string(rttMs) + " ms (relay on loopback); medians of "
            + std::to_string(kRuns) + " runs.\n\n"
              "| Step | System | Round trips | Floor | Round trips | Goal (round trips) |\n"
              "|---|---:|---:|---:|---:|---:|\n";
        for (const Step& step : steps) {
            const Runs system = step.system(relayed, meter);
            const Runs floor = step.floor(relayed, meter);
            const std::string row = std::string("| ") + step.label + " | " + msText(system) + " | "
                + tripsText(system) + " | " + msText(floor) + " | " + tripsText(floor) + " | " + step.goal + " |\n";
            // Flushed row by row, as a slow link makes the steps long; the whole table is printed
            // again at the end.
            std::cout << row << std::flush;
            table += row;
        }
        std::cout << "\n" << table;
        if (!tablePath.empty())
            std::ofstream(tablePath) << table;
        return 0;
    } catch (const DatabaseError& e) {
        std::cerr << "rtt: " << e.message().toStdString() << "\n";
    } catch (const Firebird::FbException& e) {
        // Thrown by the floor, which calls the client library directly; its text has to be asked
        // of the library.
        std::cerr << "rtt: " << RawJob::message(Firebird::fb_get_master_interface(), e) << "\n";
    } catch (const std::exception& e) {
        std::cerr << "rtt: " << e.what() << "\n";
    }
    return 1;
}
