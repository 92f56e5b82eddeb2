#pragma once

#include "ChaosChecker.h"
#include "ChaosPlan.h"
#include "FaultCompany.h"
#include "JobInstallation.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class JobProcess;
class PrivateServer;

// A chaos run: operators on several machines saving at once through the
// real program against one private server, while faults come at random
// moments; then the company and the machines are checked.
//
// Each machine has a state folder (XDG_STATE_HOME) and a relay to the
// server of its own; each operator, a thread that runs the job program
// (one whole job: connect, look an invoice up, change its due date and
// salesperson, F2) again and again on that machine. The faults: an
// operator's program killed (SIGKILL), or stopped (SIGSTOP) and continued
// a while later; a machine's link cut; a machine's link gone silent and
// ended after a while; a machine dead (its link silent, its programs
// killed) and down until its saves are past their deadlines; the server
// stopped and started again; the server slow (the ledger's update held on
// the server) for a while; each made at once or armed at the next F2 on
// its machine; and, armed at an operator's next F2, its window closed from
// its title bar (the job posts the window manager's close to the window)
// or its session ended (SIGTERM), which the program serves once the save
// has ended. A plan
// drawn from the seed makes every choice (ChaosPlan); the due date each
// round saves is its own, so the checker tells whose save the database
// holds.
//
// Throughout, a plain login (the server's ordinary user, who may not switch
// the trigger) stays connected holding a session variable
// MODFACTURA_GRABANDO that looks like a save's announcement with a deadline
// far ahead: no save may wait for it. A server restart ends its
// attachment; it connects again and puts it up again.
//
// At the end no fault is injected any more, every operator finishes its job
// (or it is killed), every link is restored, the driver waits until every
// announcement still on the server is past its deadline, and each machine
// starts the program once more (its connection pays the machine's debts).
class ChaosDriver {
public:
    struct Setup {
        QString sourceDir;  // scripts/fbserver, db/create-company
        QString jobProgram; // mf_fault_job
        QString workDir;    // the server's, the company's and the machines' folders
        quint64 seed = 0;
        ChaosPlan::Shape shape;
        // The company's active salespersons: longer than one packet, so
        // that every operator's window holds its list partly read, its
        // cursor open, through the faults.
        int salespersons = FaultCompany::kLongList;
        // Short, so that faults resolve quickly.
        JobInstallation::Timeouts timeouts{1, 3, 6};
        // A program still running this long after it started is killed and
        // counted as hung: every wait of the program is bounded far below.
        int jobTimeout = 90;
        std::function<void(const QString&)> print;

        // This build's sources and job program, working in WORK_DIR.
        static Setup forThisBuild(const QString& workDir);
    };

    struct Result {
        int saves = 0;  // F2 pressed
        int faults = 0; // injected: made, or armed and bitten
        ChaosChecker::Report report;
        QString lastLine;
        bool clean() const { return report.counts.clean(); }
    };

    // Starts the server, makes the company and the machines. Throws when it
    // cannot.
    explicit ChaosDriver(Setup setup);
    ~ChaosDriver();
    ChaosDriver(const ChaosDriver&) = delete;
    ChaosDriver& operator=(const ChaosDriver&) = delete;

    // The chaos, the end and the check, each said as it goes; the last
    // line last.
    Result run();

    // How long after its save's S1 an announcement counts as a dead save's:
    // the deadline the program's S1 announces, for the request timeout the
    // program runs with (raised to at least the lock timeout + 5).
    static int announcementSpan(const JobInstallation::Timeouts& timeouts);

private:
    struct Machine;
    struct Operator;
    struct Tally;

    void operate(Operator& op);
    // Sleeps MS in slices; false when the chaos stops meanwhile.
    bool rest(int ms) const;
    void inject(const ChaosPlan::Fault& fault);
    // Sends SIGNAL to the operator's program when one runs, and it is the
    // job program still; says whether it did. Under the lock.
    bool signalLocked(const Operator& op, int signal) const;
    // Kills the operator's program when one runs; says whether it did.
    // Counted as a kill when COUNTED (a dead machine's are counted as its
    // death).
    bool kill(Operator& op, const QString& when, bool counted = true);
    // Tells the operator's job that its session ends, and ends it (SIGTERM)
    // when its program runs; says whether it did. Counted once the job says
    // it took it during its save.
    bool endSession(Operator& op, JobProcess& job, const QString& when);
    // Stops the operator's program for MS when one runs; says whether it did.
    bool pause(Operator& op, int ms, const QString& when);
    // Continues the operator's paused program; under the lock.
    void resumeLocked(Operator& op);
    // The machine dies: its programs killed, none started there until
    // every save it was making is past its deadline.
    void die(Machine& machine);
    // Milliseconds the operator's programs spent paused so far; under the lock.
    static qint64 pausedMsLocked(const Operator& op);
    // The ledger's delay while the server is slow: twice the program's
    // watch interval.
    int slowLedgerMs() const;
    // Counts the relays' cuts and silences as they bite and ends each
    // silence when its time is up, for MS.
    void watchFor(qint64 ms);
    void watch();
    // Continues the programs whose pause is over, and makes the server
    // fast again once its slow phase is.
    void watchPrograms();
    void stopInjecting();
    void waitForAnnouncements();
    // The plain login's look-alike put up, on an attachment of its own.
    void putUpLookAlike();
    // STEP, tried again a second later when it throws, up to three times;
    // each failure said after NOTYET.
    void threeTimes(const QString& notYet, const std::function<void()>& step);
    void lastStarts();
    Result check();
    void say(const QString& line) const;
    void countFault(ChaosPlan::Kind kind, int count = 1) { faultsMade_[static_cast<int>(kind)] += count; }

    Setup setup_;
    ChaosPlan plan_;
    QString jobProgramPath_; // as /proc names a running program's file
    std::unique_ptr<PrivateServer> server_;
    std::unique_ptr<FaultCompany> company_;
    std::unique_ptr<FaultCompany::Holder> lookAlike_;
    std::map<int, InvoiceState> made_;
    std::vector<std::unique_ptr<Machine>> machines_;
    std::vector<std::unique_ptr<Operator>> operators_;
    std::unique_ptr<Tally> tally_;
    mutable std::mutex mutex_; // the armed faults, the programs' ids, the tally
    mutable std::mutex printing_;
    std::atomic<bool> stopping_{false};
    // The faults made, by kind (ChaosPlan::Kind's order).
    std::atomic<int> faultsMade_[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    // While the server is slow: when that ends (the driver's thread only).
    std::optional<QDeadlineTimer> slowEnds_;
    QElapsedTimer clock_;
};
