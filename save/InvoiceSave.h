#pragma once

#include "SaveJournal.h"
#include "TriggerSwitch.h"

#include <ClientDataSet.h>

#include <Texts.h>

#include <QString>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

class SqlConnection;

// The save of one invoice's change, with the company's trigger FACTURAS_AU
// switched off around the write (TriggerSwitch says how the operators'
// saves agree on it). Its steps (run):
//   1. the connection, opened again (same parameters) when it was lost
//      while the operator edited or a reconnection failed;
//   2. the debt, on the disk and held before anything is switched
//      (SaveJournal);
//   3. S1, the switch off, with the save's announcement; refused for a
//      user who may not switch the trigger or see the others' saves;
//   4. the unit of work: the invoice row and its ledger's due dates in one
//      transaction whose lock waits are bounded;
//   5. S3, which switches the trigger on unless another operator's save is
//      still between its S1 and its S3 (that one will). Then this save's
//      debt is paid; only its own, and only once its S3 has run.
// At each connection to a company (connected) the debts of this machine's
// saves for it that no run holds are paid, and a trigger that dead saves
// left off is switched on; a debt of this run is paid again there, at each
// new attempt while the program stays open (settleOwed), and when the
// program ends (settleBeforeExit).
//
// It shows nothing and logs nothing of its own (the journal's history
// aside): each of the three answers with its outcome, which the window
// turns into the operator's words. Once S1 may have run, S3 follows before
// run returns; the window holds every box until then, so that none waits
// on the operator with the trigger off.
class InvoiceSave {
public:
    // Saves on one attachment between two ends of its kept write
    // transaction (see renewAutoCommitNowAndThen).
    static constexpr int kSavesPerAutoCommit = 50;

    // What a trigger step (S3) for one debt ended in.
    struct TriggerStep {
        TriggerSwitch::Result result;
        bool knownOff = false; // the save's S1 is known to have switched the trigger off
        bool kept = false;     // it ran, but did not prove the debt's database: the debt waits
        QString user;          // the login it ran as
        bool ran() const { return result.ran(); }
        // Off for certain: its S1 ran, and its S3 is known not to have.
        bool certainlyOff() const { return knownOff && result.state != TriggerSwitch::State::Unknown; }
        // Why it did not run: the database's words, or that the login may not.
        QString reason() const;
    };

    // What the save wrote.
    enum class Written { Nothing, Yes, Unknown };
    // Why a save stopped.
    enum class Cause {
        None,             // written
        RowRefused,       // the update-error hook refused the row and told the operator: rolled back
        NotConnected,     // the connection could not be opened again: nothing was sent
        NotAllowed,       // the login may not switch the trigger: nothing was switched
        SwitchOffFailed,  // S1 refused by the server, or its answer lost
        HeldByAnother,    // the unit met rows another transaction holds: rolled back
        UnitFailed,       // the unit failed before its commit, or the commit was refused: rolled back
        CommitAnswerLost, // the commit was sent and its answer lost: written or not
        OtherError,       // an error of another kind stopped the unit: rolled back
    };
    // The save's end.
    struct Outcome {
        Written written = Written::Nothing;
        Cause cause = Cause::None;
        std::exception_ptr error; // what stopped it, when something did
        QString databaseText;     // the database's words for it
        std::optional<TriggerStep> trigger; // S3, once S1 may have run
        QString user;
    };
    // The connection's repair.
    struct Repair {
        QString user;
        // This login may not switch the trigger, and debts were found: they
        // wait, free for another run, for a login that may pay them.
        bool debtsWaitForALoginThatMay = false;
        // The debts whose S3 ran, in order, and whether one of them found
        // the trigger off and switched it on.
        std::vector<SaveJournal::Debt> paid;
        bool switchedOnFound = false;
        // The debt's S3 that did not run: the link or the server failed, and
        // the debts after it were not tried.
        std::optional<TriggerStep> failed;
        // The S3 for a trigger found off with only dead saves' announcements
        // up, when it was sent.
        std::optional<TriggerSwitch::Result> deadSaves;
        // A debt of this run for this database is still owed: the program's
        // end sends its S3 again (settleBeforeExit), which switches the
        // trigger on. Without one, only a later connection does.
        bool owedAtExit = false;
        // The log's line for the debts paid (none when none was).
        QString paidLog() const;
    };
    // The debts paid at the program's end.
    struct Exit {
        std::vector<std::pair<SaveJournal::Debt, TriggerSwitch::State>> paid; // in order
        // The connection could not be opened: every debt stays.
        bool notConnected = false;
        QString databaseText;
        // The S3 that did not run: it and the debts after it stay.
        std::optional<TriggerStep> failed;
    };

    // connection: the company's; invoice: the loaded invoice, posted;
    // commands: the command carrier for the ledger's statement.
    InvoiceSave(SqlConnection& connection, ClientDataSet& invoice, ClientDataSet& commands);
    ~InvoiceSave();
    InvoiceSave(const InvoiceSave&) = delete;
    InvoiceSave& operator=(const InvoiceSave&) = delete;

    // Saves the posted change of invoice id: the steps above. What is
    // written is what the invoice holds when run is called: its id, the
    // values it was read with and the operator's new ones, copied then.
    // Raises
    // SaveJournal::NotRecorded when the debt could not be written (nothing
    // was sent); any other end is told by the outcome.
    Outcome run(qint32 id);
    // The connection to a company has just opened: what the server says of
    // the database, this machine's debts for it, a trigger left off by dead
    // saves. Raises when the connection cannot be asked.
    Repair connected();
    // A debt of this run is still owed on the database the connection's
    // path reaches: the very path its save typed.
    bool owesHere() const;
    // S3 once more for each of those debts, while the program stays open:
    // nothing is sent when none is owed.
    Exit settleOwed();
    // The same, before the program ends.
    Exit settleBeforeExit();

private:
    // Where a save stands, which tells what it still owes.
    enum class Stage {
        BeforeS1,        // nothing switched: the trigger as it was
        Refused,         // S1 refused for the login: nothing switched, nothing owed
        TriggerMayBeOff, // S1 refused by the server, or its answer lost
        TriggerOff,      // S1 ran; nothing written
        UnitWritten,     // the unit committed
        AnswerLost,      // the unit's commit was sent and its answer lost
    };
    // What the operator confirmed: the invoice's id and its change, as
    // they stood when the save began.
    struct Confirmed {
        qint32 id = 0;
        ClientDataSet::Changes invoice;
    };
    // The steps of run.
    bool reconnect(Outcome& outcome);
    SaveJournal::Debt oweTheDebt(const Confirmed& confirmed);
    Stage switchOff(const SaveJournal::Debt& debt, Outcome& outcome);
    void settleRefused(const SaveJournal::Debt& debt);
    Stage writeUnit(const Confirmed& confirmed, Outcome& outcome);
    // The invoice and the ledger in one transaction; false when the
    // update-error hook refused the row. commitSent: the commit was sent.
    bool writeInvoiceAndLedger(const Confirmed& confirmed, bool& commitSent);
    // What stopped the save, from inside its handler.
    static void stopped(Outcome& outcome, Cause cause, const QString& databaseText = {});

    // What settles a debt once its S3 has run: that it ran (the database
    // reached by the path the save typed), or that it found the trigger
    // inactive (reached only by the server's name for the database).
    enum class Proof { Ran, FoundInactive };
    Proof proofFor(const SaveJournal::Debt& debt) const;
    // S3 for that debt's save, then the debt settled when it ran, or the
    // outcome noted and the debt kept when it did not: one path for the
    // save, the connection and the program's end. what: what the save
    // wrote, for its history line; knownOff: its S1 is known to have
    // switched the trigger off.
    TriggerStep switchOnAndSettle(const SaveJournal::Debt& debt, Texts::Moment when, const QString& what,
                                  bool knownOff, Proof proof);
    SaveJournal::Change change(const Confirmed& confirmed) const;
    void ensureConnected();
    QString user() const;
    // The debt's save, as announced: machine and debt.
    static QString saveName(const SaveJournal::Debt& debt);
    // The debts this run still holds for the company connected to, and
    // those no run holds.
    std::vector<SaveJournal::Debt> debtsHere() const;
    void forgetOwed(const SaveJournal::Debt& debt);
    // The server's name for the database the connection's path reaches,
    // when it was learned through that path; empty otherwise.
    QString baseHere() const;
    // S3 again for each debt of this run for the company connected to.
    Exit settle(Texts::Moment when);
    void renewAutoCommitNowAndThen();

    SqlConnection& connection_;
    ClientDataSet& invoice_;
    ClientDataSet& commands_;
    TriggerSwitch switch_;
    // The database as the server named it at the last connection, and the
    // path that connection was made to: a connection to another company
    // that failed does not learn its name.
    QString base_;
    QString basePath_;
    std::vector<SaveJournal::Debt> owed_;
    int savesInAutoCommit_ = 0;
};
