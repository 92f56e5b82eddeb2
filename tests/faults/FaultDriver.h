#pragma once

#include "FaultCompany.h"
#include "PrivateServer.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class JobProcess;
class RttProxy;

// Runs the whole save, as an operator does it, once per fault, against a
// private server of its own, and checks the company after each: the
// invoice and its ledger both changed or both unchanged, the trigger
// FACTURAS_AU active once the program has ended (or after the program's
// next start on that machine), no debt of a switch left recorded in that
// machine's state folder, the operator answered (a box, or the program's
// end) soon after the fault bit, and a lookup after it showing the invoice
// as the database holds it.
//
// The program runs in a process of its own (the job program), connected
// through a relay that counts the link's round trips; the relay cuts the
// link or makes it silent, and its request gate kills the program or stops
// the server, at the chosen round trip of the save. Each fault has an
// invoice and a state folder of its own.
class FaultDriver {
public:
    enum class Kind {
        LinkCut,       // the link cut after round trip k of the save
        Killed,        // SIGKILL after round trip k, request k + 1 dropped
        ServerRestart, // the server stopped after S1, started again 5 s later
        InvoiceHeld,   // another attachment holds the invoice row
        LedgerHeld,    // another holds one of its ledger movements
        Silent,        // the link silent from round trip k + 1 of the save on
        SilentEditing, // the link silent while the operator edits, before F2
        SilentLookup,  // the link silent before a lookup
        RestartLookup, // the server stopped and started again before a lookup
        // The machine dead after S1 (the program killed, the server's side
        // of its link kept open with its attachment and announcement); once
        // the dead save's deadline has passed, another machine saves another
        // invoice, or merely connects.
        DeadMachineSave,
        DeadMachineConnect,
        LivePidDebt, // killed after S1; its debt names a live process
        OtherEntry,  // killed after S1; the next start through another server entry
        // A plain login (the server's ordinary user) connected throughout,
        // holding a session variable MODFACTURA_GRABANDO that looks like a
        // save's announcement (Fault::lookAlike): during a save without a
        // fault; during the next start that pays the debt of a program
        // killed after S1; and the same with the trigger switched on by
        // hand before that start, so that the payment meets it active.
        LookAlikeSave,
        LookAlikeDebt,
        LookAlikeActive,
        // The owner of FACTURAS (neither SYSDBA, an administrator nor the
        // database's owner: it may switch the trigger but sees no other
        // user's session variables) starts with a debt in its state folder
        // while another operator's save is held between its S1 and its
        // unit; then a start as SYSDBA on the owner's machine.
        OwnerDebt,
        // The ledger's update taking twice the watch's interval on the
        // server (FaultCompany::setLedgerDelay): a working server, which
        // the save must wait for and write through.
        SlowServer,
        // The program stopped (SIGSTOP) right after S1 for a while, then
        // continued (SIGCONT): once for less than its save's deadline, once
        // for more. Meanwhile another machine saves another invoice and
        // another connects.
        Pause,
        // The save's unit waiting on a ledger row another transaction
        // holds when the server is stopped; the server back 5 s later while
        // the window stays open (MF_FAULT_STAY_OPEN), then Esc.
        RestartWorking,
    };
    static const std::vector<Kind>& allKinds();
    // The name on the command line: cut, kill, restart, invoice-held,
    // ledger-held, silent, silent-editing, silent-lookup, restart-lookup,
    // dead-machine-save, dead-machine-connect, live-pid-debt, other-entry,
    // look-alike-save, look-alike-debt, look-alike-active, owner-debt,
    // slow-server, pause, restart-working.
    static QString kindName(Kind kind);
    // A fault that bites a lookup rather than the save.
    static bool bitesLookup(Kind kind);
    // A fault after which another machine works on the company.
    static bool deadMachine(Kind kind);
    // A fault that kills the program right after S1 was answered, to see
    // who pays its debt.
    static bool killsAfterS1(Kind kind);
    // A fault made with a plain login's look-alike announcement up.
    static bool lookAlike(Kind kind);
    // The look-alike values a plain login puts up: one without a deadline,
    // one with a deadline far ahead.
    static const QStringList& lookAlikeValues();

    struct Fault {
        Kind kind;
        long long k = 0; // round trip, for a cut, a kill or a silence
        QString lookAlike; // the plain login's MODFACTURA_GRABANDO, for the look-alike kinds
        int seconds = 0;   // how long a pause lasts
    };

    struct Outcome {
        Fault fault;
        bool changed = false;      // both invoice and ledger hold the new values
        bool halfWrite = false;    // neither wholly changed nor wholly unchanged
        QString written;           // which of the three, as the line tells it
        bool triggerOffAtEnd = false; // when the program had ended
        bool triggerLeftOff = false;  // and after its next start
        bool nextStartNeeded = false; // the trigger was off, or a debt left, at the end
        int debtsAtEnd = 0;
        int debtsLeft = 0;
        bool triggerRan = false;   // the save's write fired FACTURAS_AU
        // Milliseconds from the moment the fault bit (F2, or the lookup) to
        // the operator's answer; -1 when none came. Not asked of a killed
        // program, nor of the save without a fault.
        qint64 answeredAfter = -1;
        bool answeredLate = false;
        // What the lookup after the fault showed (the faulted lookup's own,
        // or the program's next start's) against what the database holds.
        QString shown;
        QString held;
        bool wrongLookup = false;
        bool answerAsked = false;
        bool hung = false;         // killed at the job's timeout
        // After a dead machine, what the other machine met and left; last,
        // its save did not write its invoice, though nothing was wrong with
        // its own link.
        QString other;
        bool triggerOffAfterOther = false;
        int otherDebts = 0;
        bool otherHalfWrite = false;
        bool otherSaveRefused = false;
        // The other machine's write fired FACTURAS_AU: someone switched it
        // on in the middle of that save.
        bool otherWriteRanTrigger = false;
        // The owner of FACTURAS found no debt left after its start: a login
        // that may not switch the trigger off paid it, switching it on.
        bool debtPaidWithoutRank = false;
        // The save on a slow server was not written: given up though the
        // server was working on it.
        bool slowNotWritten = false;
        // While a paused save was alive (before its deadline), another
        // machine switched the trigger on under it.
        bool liveSaveOverridden = false;
        // A slow or paused save's own write ran FACTURAS_AU.
        bool saveRanTrigger = false;
        QString line;              // what the driver prints for it
        QStringList details;       // the job's boxes and end, for a closer look
        // Counted: the fault's own and, after a dead machine, the other
        // machine's.
        bool anyTriggerLeftOff() const { return triggerLeftOff || triggerOffAfterOther; }
        bool anyHalfWrite() const { return halfWrite || otherHalfWrite; }
        int allDebtsLeft() const { return debtsLeft + otherDebts; }
        bool failed() const
        {
            return anyTriggerLeftOff() || anyHalfWrite() || allDebtsLeft() > 0 || answeredLate || wrongLookup
                   || otherSaveRefused || otherWriteRanTrigger || debtPaidWithoutRank || slowNotWritten
                   || liveSaveOverridden || saveRanTrigger;
        }
    };

    struct Totals {
        int faults = 0;
        int triggersLeftOff = 0;
        int halfWrites = 0;
        int debtsLeft = 0;
        int answeredLate = 0;
        int wrongLookups = 0;
        int othersRefused = 0;
        int triggerRuns = 0;         // another machine's writes that ran the trigger
        int debtsPaidWithoutRank = 0; // debts paid by a login that may not switch the trigger off
        int slowNotWritten = 0;       // saves given up on a slow but working server
        int liveSavesOverridden = 0;  // triggers switched on under a paused save still alive
        int savesRanTrigger = 0;      // slow or paused saves whose own write ran the trigger
        int notInjected = 0; // the program failed before the fault: nothing was tried
        bool clean() const
        {
            return triggersLeftOff == 0 && halfWrites == 0 && debtsLeft == 0 && answeredLate == 0
                   && wrongLookups == 0 && othersRefused == 0 && triggerRuns == 0 && debtsPaidWithoutRank == 0
                   && slowNotWritten == 0 && liveSavesOverridden == 0 && savesRanTrigger == 0
                   && notInjected == 0;
        }
        void count(const Outcome& o);
        // Another run's counts added to these.
        void add(const Totals& other);
        // The operator's side, printed just before the last line.
        QString answersLine() const;
        // The last line.
        QString line() const;
    };

    struct Setup {
        QString sourceDir;   // the project's sources: scripts/fbserver, db/create-company
        QString jobProgram;  // mf_fault_job
        QString workDir;     // emptied first; the server's and the faults' folders
        int lockTimeout = 2;     // MODFACTURA_LOCK_TIMEOUT of the program
        int connectTimeout = 3;  // MODFACTURA_CONNECT_TIMEOUT
        int requestTimeout = 4;  // MODFACTURA_REQUEST_TIMEOUT, the watch interval
        // The operator is answered within the request timeout and this.
        int answerMargin = 10;
        // The company's active salespersons: past one packet of the
        // server's (FaultCompany::kLongList), the window's list stays partly
        // read, its cursor open, and every job is checked to have left it so.
        int salespersons = 5;
        // One fault of each kind (a cut, a kill and a silence in the save's
        // unit, after S1; one look-alike value; the shorter pause) rather
        // than every one.
        bool oncePerKind = false;
        // How long the window stays open after a restart-working save.
        int stayOpen = 20;
        int restartPause = 5;    // seconds the server stays down
        int jobTimeout = 30;    // a program still running then is killed
        // Waited past a dead save's deadline before another machine comes.
        int deadlineMargin = 2;
        std::function<void(const QString&)> print;

        // This build's sources and job program, working in WORK_DIR.
        static Setup forThisBuild(const QString& workDir);
    };

    // Starts the server and makes the company. Throws when it cannot.
    explicit FaultDriver(Setup setup);
    ~FaultDriver();
    FaultDriver(const FaultDriver&) = delete;
    FaultDriver& operator=(const FaultDriver&) = delete;

    // The save once without a fault, through the relay: its round trips
    // from F2 to the program's end, and after which of them the trigger is
    // off (S1 answered). Throws when that save does not land cleanly.
    void measureSave();
    long long saveRoundTrips() const { return saveRoundTrips_; }
    long long s1RoundTrip() const { return s1RoundTrip_; }
    // Seconds from a save's S1 to the deadline the program announces for
    // it, from the program's timeouts: past it, a save between S1 and S3 is
    // a dead one.
    int deadSaveSeconds() const;
    // The watch's interval: how long a request of the program goes without
    // an answer before the program looks into it.
    int watchInterval() const;
    // The longest the operator may wait for a box, or the program's end,
    // after the fault bit: the request timeout and the margin; for a
    // silent lookup, the interval, the watch's question (bounded by the
    // connect timeout) and 3 s; on a slow server, the ledger's delay and
    // the margin; after a pause, the pause, the interval and the margin.
    qint64 answerBoundMs(const Fault& fault) const;
    // How long the ledger's update takes on the slow server.
    int slowLedgerMs() const { return 2 * watchInterval() * 1000; }

    // Every fault of these kinds: a cut, a kill and a silence after each of
    // the save's round trips 0 .. n - 1, one of each of the others.
    // measureSave first.
    std::vector<Fault> faults(const std::vector<Kind>& kinds) const;
    QString describe(const Fault& fault) const;
    Outcome inject(const Fault& fault);

    // measureSave, then every fault of these kinds, a line for each, and
    // (unless not PRINTTOTALS) the totals' lines last.
    Totals run(const std::vector<Kind>& kinds, bool printTotals = true);
    // A salesperson list longer than one packet.
    bool longList() const { return setup_.salespersons >= FaultCompany::kLongList; }

    // Debts of the program's saves recorded under a state folder
    // (XDG_STATE_HOME).
    static int debtsRecorded(const QString& stateHome);

private:
    struct Run;
    // The job's environment on a machine, logged in as SYSDBA or as LOGIN.
    QProcessEnvironment jobEnvironment(const QString& stateHome,
                                       const std::optional<FaultCompany::Login>& login = std::nullopt) const;
    // A new invoice, and a machine (state folder, error log) in FOLDER
    // whose program connects through ENTRY, the next start too.
    Run newRun(const QString& folder, const QString& entry);
    // The job program's arguments for a save of RUN's invoice.
    static QStringList saveArguments(const Run& run);
    // How the invoice of RUN stands now, as the line tells it.
    static QString written(const Run& run, const InvoiceState& after, bool& changed, bool& halfWrite);
    // The operator's answer timed from the line MOMENT of JOB, late past
    // BOUNDMS (-1: the request timeout and the margin).
    void timeAnswer(const JobProcess& job, const QString& moment, Outcome& o, qint64 boundMs = -1) const;
    // Makes an invoice and runs the job on it with the fault (none while
    // measuring), then checks.
    Outcome runJob(const Fault* fault, bool measuring);
    // The save's faults, from F2 to the program's end.
    Outcome runSave(const Run& run, const Fault* fault, bool measuring);
    // The lookup's faults, from the connect to the program's end.
    Outcome runLookup(const Run& run, const Fault& fault);
    // The owner of FACTURAS on RUN's machine: its save killed as its S1
    // goes out (its debt left), then its start while another operator's
    // save on another machine is held between S1 and its unit; then the
    // checks, the next start on RUN's machine as SYSDBA among them.
    Outcome runOwnerDebt(const Run& run);
    // The program stopped right after S1 for the fault's seconds; while it
    // is, another machine (straight to the server) saves another invoice
    // and a third merely connects: at once for a pause shorter than the
    // deadline, just past the deadline for a longer one. Then it goes on,
    // and the checks.
    Outcome runPause(const Run& run, const Fault& fault);
    // A program on a machine of its own (FOLDER), straight to the server:
    // a save of a new invoice, or (SAVES false) a mere connection, whose
    // operator must be told the trigger was found off when TOLDOFF. Says
    // in O what it left; returns that as the line tells it.
    QString otherMachineJob(const QString& folder, bool saves, Outcome& o, bool toldOff = true);
    // The program gone with its machine: checks that its attachment and
    // announcement are still on the server, waits past the dead save's
    // deadline, then runs the program on another machine (a state folder
    // of its own, straight to the server): a save of another invoice, or a
    // mere connection. Says in O what that machine met and left.
    void anotherMachine(const Run& run, Kind kind, Outcome& o);
    // Waits for the job's end, serving a pause of the server it asks for;
    // kills it at the job's timeout and says so.
    bool awaitEnd(JobProcess& job, const std::function<void()>& meanwhile, int extraSeconds = 0);
    // What the company, the machine and the operator were left with: the
    // answer timed from the line MOMENT (none: not asked), the lookup the
    // job made itself or, when lookUpAtNextStart, the next start's.
    void check(const Run& run, const JobProcess& job, Outcome& o, const QString& moment, bool lookUpAtNextStart);
    // Ends what the silenced links still hold on the server, as keepalive
    // would, so that the next fault meets none of it.
    void endDeadLinks();
    void say(const QString& line) const;

    Setup setup_;
    std::unique_ptr<PrivateServer> server_;
    std::unique_ptr<FaultCompany> company_;
    std::unique_ptr<RttProxy> relay_;
    FaultCompany::Login tablesOwner_; // the owner of the company's tables, drawn at the start
    long long saveRoundTrips_ = -1;
    long long s1RoundTrip_ = -1;
    int nextInvoice_ = 1;
};
