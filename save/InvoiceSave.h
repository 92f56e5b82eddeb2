#pragma once

#include "SaveJournal.h"
#include "TriggerSwitch.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class ClientDataSet;
class DatabaseError;
class SqlConnection;

// The save of one invoice's change, with the company's trigger FACTURAS_AU
// switched off around the write (TriggerSwitch says how the operators'
// saves agree on it):
//   1. the connection, opened again (same parameters) when it was lost
//      while the operator edited or a reconnection failed;
//   2. the debt, on the disk and held before anything is switched
//      (SaveJournal);
//   3. S1, the switch off, with the save's announcement; refused for a
//      user who may not switch the trigger or see the others' saves;
//   4. the unit of work: the invoice row and its ledger's due dates in one
//      transaction whose lock waits are bounded; boxes of the update-error
//      hook wait until step 5 is over;
//   5. S3, which switches the trigger on unless another operator's save is
//      still between its S1 and its S3 (that one will). Then this save's
//      debt is paid; only its own, and only once its S3 has run.
// At each connection to a company (connected) the debts of this machine's
// saves for it that no run holds are paid, and a trigger that dead saves
// left off is switched on; a debt of this run is paid again there, and
// when the program ends (settleBeforeExit).
class InvoiceSave {
public:
    // connection: the company's; invoice: the loaded invoice, posted;
    // commands: the command carrier for the ledger's statement.
    InvoiceSave(SqlConnection& connection, ClientDataSet& invoice, ClientDataSet& commands);
    ~InvoiceSave();
    InvoiceSave(const InvoiceSave&) = delete;
    InvoiceSave& operator=(const InvoiceSave&) = delete;

    // Saves the posted change of invoice id. Returns when the job is over:
    // written (told the operator when the trigger step could not follow), or
    // a row the update-error hook refused and reported. Raises, logged and
    // worded for the operator, when nothing was written (the change then
    // stays pending) or when the commit's answer was lost.
    void run(qint32 id);
    // The connection to a company has just opened: what the server says of
    // the database, this machine's debts for it, a trigger left off by dead
    // saves. Raises when the connection cannot be asked.
    void connected();
    // S3 once more for each debt of this run for the company connected to,
    // before the program ends.
    void settleBeforeExit();

private:
    enum class When { Save, Connection, Exit };
    // What S3 for a debt ended in, and what the operator is told of it.
    struct Paid {
        TriggerSwitch::Result result;
        QString warning;   // when it did not run: the trigger is, or may be, off
        bool kept = false; // it ran, but did not prove the debt's database
    };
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
    Paid switchOnAndSettle(const SaveJournal::Debt& debt, When when, const QString& what, bool knownOff, Proof proof);
    // The operator's warning that the trigger stayed (or may have stayed)
    // off; logged where it is shown.
    static QString avisoTriggerInactivo(const QString& reason, bool certain);
    SaveJournal::Change change(qint32 id) const;
    void ensureConnected();
    // The debt's save, as announced: machine and debt.
    static QString saveName(const SaveJournal::Debt& debt);
    // The debts this run still holds for the company connected to, and
    // those no run holds.
    std::vector<SaveJournal::Debt> debtsHere() const;
    void forgetOwed(const SaveJournal::Debt& debt);
    // The invoice and the ledger in one transaction; false when the
    // update-error hook refused the row. confirmando: the commit was sent.
    bool writeUnit(qint32 id, bool& confirmando);
    // The save's error as the operator gets it: logged, and followed by
    // what was (not) written.
    enum class Stage { BeforeTheUnit, Unit, Commit };
    static DatabaseError grabacionFallida(const DatabaseError& e, Stage stage);

    SqlConnection& connection_;
    ClientDataSet& invoice_;
    ClientDataSet& commands_;
    TriggerSwitch switch_;
    // The database as the server named it at the last connection.
    QString base_;
    std::vector<SaveJournal::Debt> owed_;
};
