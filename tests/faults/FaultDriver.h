#pragma once

#include "FaultCompany.h"
#include "PrivateServer.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class RttProxy;

// Runs the whole save, as an operator does it, once per fault, against a
// private server of its own, and checks the company after each: the
// invoice and its ledger both changed or both unchanged, the trigger
// FACTURAS_AU active once the program has ended (or after the program's
// next start on that machine), no debt of a switch left recorded in that
// machine's state folder.
//
// The program runs in a process of its own (the job program), connected
// through a relay that counts the link's round trips; the relay cuts the
// link, and its request gate kills the program or stops the server, at the
// chosen round trip of the save. Each fault has an invoice and a state
// folder of its own.
class FaultDriver {
public:
    enum class Kind {
        LinkCut,       // the link cut after round trip k of the save
        Killed,        // SIGKILL after round trip k, request k + 1 dropped
        ServerRestart, // the server stopped after S1, started again 5 s later
        InvoiceHeld,   // another attachment holds the invoice row
        LedgerHeld,    // another holds one of its ledger movements
    };
    static const std::vector<Kind>& allKinds();
    // The name on the command line: cut, kill, restart, invoice-held, ledger-held.
    static QString kindName(Kind kind);

    struct Fault {
        Kind kind;
        long long k = 0; // round trip, for a cut or a kill
    };

    struct Outcome {
        Fault fault;
        bool changed = false;      // both invoice and ledger hold the new values
        bool halfWrite = false;    // neither wholly changed nor wholly unchanged
        bool triggerOffAtEnd = false; // when the program had ended
        bool triggerLeftOff = false;  // and after its next start, if one ran
        bool nextStartRan = false;
        int debtsAtEnd = 0;
        int debtsLeft = 0;
        bool triggerRan = false;   // the save's write fired FACTURAS_AU
        QString line;              // what the driver prints for it
        QStringList details;       // the job's boxes and end, for a closer look
    };

    struct Totals {
        int faults = 0;
        int triggersLeftOff = 0;
        int halfWrites = 0;
        int debtsLeft = 0;
        int notInjected = 0; // the program failed before F2: nothing was tried
        bool clean() const
        {
            return triggersLeftOff == 0 && halfWrites == 0 && debtsLeft == 0 && notInjected == 0;
        }
        QString line() const;
    };

    struct Setup {
        QString sourceDir;   // the project's sources: scripts/fbserver, db/create-company
        QString jobProgram;  // mf_fault_job
        QString workDir;     // emptied first; the server's and the faults' folders
        int lockTimeout = 2;     // MODFACTURA_LOCK_TIMEOUT of the program
        int connectTimeout = 3;  // MODFACTURA_CONNECT_TIMEOUT
        int restartPause = 5;    // seconds the server stays down
        int jobTimeout = 60;    // a program still running then is killed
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

    // Every fault of these kinds: a cut and a kill after each of the save's
    // round trips 0 .. n - 1, one of each of the others. measureSave first.
    std::vector<Fault> faults(const std::vector<Kind>& kinds) const;
    QString describe(const Fault& fault) const;
    Outcome inject(const Fault& fault);

    // measureSave, then every fault of these kinds, a line for each, and
    // the totals' line last.
    Totals run(const std::vector<Kind>& kinds);

    // Debts of the program's saves recorded under a state folder
    // (XDG_STATE_HOME).
    static int debtsRecorded(const QString& stateHome);

private:
    struct Run;
    QProcessEnvironment jobEnvironment(const QString& stateHome) const;
    QStringList jobArguments(int id, const QString& folder) const;
    // Makes an invoice and runs the job on it with the fault (none: k < 0
    // of a cut), then checks.
    Outcome runJob(const Fault* fault, bool measuring);
    void say(const QString& line) const;

    Setup setup_;
    std::unique_ptr<PrivateServer> server_;
    std::unique_ptr<FaultCompany> company_;
    std::unique_ptr<RttProxy> relay_;
    long long saveRoundTrips_ = -1;
    long long s1RoundTrip_ = -1;
    int nextInvoice_ = 1;
};
