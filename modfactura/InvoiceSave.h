#pragma once

#include "SaveJournal.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class ClientDataSet;
class DatabaseError;
class SqlConnection;
class SqlQuery;

// The save of one invoice's change, with the company's trigger FACTURAS_AU
// switched off around the write:
//   1. the connection, opened again (same parameters) when it was lost
//      while the operator edited or a reconnection failed;
//   2. the debt, on the disk before anything is switched (SaveJournal);
//   3. S1, the switch off, announced to the other operators' saves through
//      a session variable; refused for a user who may not switch the
//      trigger or see the others' saves;
//   4. the unit of work: the invoice row and its ledger's due dates in one
//      transaction whose lock waits are bounded; boxes of the update-error
//      hook wait until step 5 is over;
//   5. S3, which switches the trigger on unless another operator's save is
//      still between its S1 and its S3 (that one will): the last save to
//      finish switches it on. Then the debt is paid.
// A debt left by a run that died is paid at the next connection to its
// company (payDebts); one this run still owes, when the program ends
// (settleBeforeExit).
class InvoiceSave {
public:
    // S1 and S3 as sent: one round trip each, in the connection's
    // auto-commit transaction.
    static const QByteArray kSwitchOff;
    static const QByteArray kSwitchOn;
    // Takes down the session variable (MODFACTURA_GRABANDO) that S1 puts up
    // and S3 takes down, when either failed and left it up.
    static const QByteArray kForget;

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
    // Pays the debts recorded on this machine for the company just
    // connected to: S3, one log line and one sentence to the operator.
    void payDebts();
    // S3 once more for a debt of this run, before the program ends.
    void settleBeforeExit();
private:
    // The operator's warning that the trigger stayed off; also logged.
    static QString avisoTriggerInactivo(const QString& reason);
    SaveJournal::Change change(qint32 id) const;
    void ensureConnected();
    void reconnect();
    // S1 for the save that owes this debt, announced under its name.
    bool switchOff(const SaveJournal::Debt& debt);
    // S3 for that save, again on a new connection when the attachment was
    // lost; false with the reason when it could not be sent. switchedOn
    // tells whether this one switched the trigger on or left it to another
    // save in flight.
    bool switchOn(const SaveJournal::Debt& debt, QString* reason, bool* switchedOn = nullptr);
    // S3 for each of these saves, in turn.
    bool switchOnFor(const std::vector<SaveJournal::Debt>& debts, QString* reason, bool* switchedOn);
    void forgetAnnouncement();
    // The invoice and the ledger in one transaction; false when the
    // update-error hook refused the row. confirmando: the commit was sent.
    bool writeUnit(qint32 id, bool& confirmando);
    void settleOwed(const QString& outcome);
    void noteOwed(const QString& outcome);
    // The save's error as the operator gets it: logged, and followed by
    // what was (not) written.
    enum class Stage { BeforeTheUnit, Unit, Commit };
    static DatabaseError grabacionFallida(const DatabaseError& e, Stage stage);

    SqlConnection& connection_;
    ClientDataSet& invoice_;
    ClientDataSet& commands_;
    std::unique_ptr<SqlQuery> switches_;
    std::vector<SaveJournal::Debt> owed_;
};
