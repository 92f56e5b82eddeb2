#include "InvoiceSave.h"

#include <ClientDataSet.h>
#include <DatabaseError.h>
#include <FbTransaction.h>
#include <Field.h>
#include <Params.h>
#include <SqlConnection.h>
#include <Texts.h>
#include <Value.h>
#include <Waits.h>

#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

QString dueDateText(const Value& value)
{
    return value.isNull() ? Texts::noDueDate() : value.toDate().toString(Qt::ISODate);
}

QString codeText(const Field& field, const Value& value)
{
    return value.isNull() ? Texts::noSalesperson() : field.asText(value, Field::TextUse::List);
}

} // namespace

InvoiceSave::InvoiceSave(SqlConnection& connection, ClientDataSet& invoice, ClientDataSet& commands)
    : connection_(connection), invoice_(invoice), commands_(commands), switch_(connection)
{
}

InvoiceSave::~InvoiceSave() = default;

SaveJournal::Change InvoiceSave::change(const Confirmed& confirmed) const
{
    SaveJournal::Change c;
    c.database = connection_.params().value(QStringLiteral("Database"));
    c.base = baseHere();
    c.user = connection_.params().value(QStringLiteral("User_Name"));
    c.id = confirmed.id;
    const ClientDataSet::Changes& invoice = confirmed.invoice;
    const Field& due = invoice_.fieldByName(QStringLiteral("FACT_VENCE"));
    const Field& salesperson = invoice_.fieldByName(QStringLiteral("VEND_COD"));
    const auto shown = [this, &invoice](const char* name) {
        const Field& f = invoice_.fieldByName(QLatin1String(name));
        return f.asText(invoice.value(f), Field::TextUse::List);
    };
    c.invoice = shown("PREF_PRE") + shown("FACT_NUMERO");
    c.oldDueDate = dueDateText(invoice.original(due));
    c.newDueDate = dueDateText(invoice.value(due));
    c.oldSalesperson = codeText(salesperson, invoice.original(salesperson));
    c.newSalesperson = codeText(salesperson, invoice.value(salesperson));
    return c;
}

void InvoiceSave::ensureConnected()
{
    // A reconnection that failed left the connection closed: the same
    // parameters, once more.
    if (!connection_.connected()) {
        connection_.setConnected(true);
        return;
    }
    // An attachment lost while the operator edited (a restarted server, an
    // idle attachment dropped) is opened again, once. A link the server
    // closed tells at once, without a word on the wire; otherwise the first
    // request tells: starting the transaction S1 runs in, which sends no
    // statement (when it was started before, at the connection's debts,
    // only the link's end can tell before S1).
    bool lost = connection_.linkClosed();
    if (!lost) {
        try {
            connection_.autoCommitTransaction();
        } catch (const DatabaseError& e) {
            if (!e.connectionLost())
                throw;
            lost = true;
        }
    }
    if (lost) {
        connection_.setConnected(false);
        connection_.setConnected(true);
    }
}

QString InvoiceSave::saveName(const SaveJournal::Debt& debt)
{
    return debt.host + QLatin1Char('/') + debt.name;
}

QString InvoiceSave::user() const
{
    return connection_.params().value(QStringLiteral("User_Name"));
}

QString InvoiceSave::TriggerStep::reason() const
{
    return result.state == TriggerSwitch::State::NotAllowed ? Texts::userMayNotSwitchOn(user) : result.reason;
}

QString InvoiceSave::Repair::paidLog() const
{
    if (paid.empty())
        return {};
    QStringList saves;
    for (const SaveJournal::Debt& debt : paid)
        saves << Texts::paidSave(debt.invoice, debt.id, debt.time);
    const QString list = Texts::savesList(saves);
    return switchedOnFound ? Texts::repairSwitchedOnLog(list) : Texts::repairPaidLog(list);
}

InvoiceSave::Outcome InvoiceSave::run(qint32 id)
{
    const Waits::Writes writes(connection_.waits());
    // From here on the save writes what the operator confirmed, whatever
    // the window's datasets hold or are told meanwhile.
    const Confirmed confirmed{id, invoice_.pendingChanges()};
    Outcome outcome;
    outcome.user = user();
    if (!reconnect(outcome))
        return outcome;
    const SaveJournal::Debt debt = oweTheDebt(confirmed);
    Stage stage = switchOff(debt, outcome);
    if (stage == Stage::Refused) {
        settleRefused(debt);
        return outcome;
    }
    if (stage == Stage::TriggerOff)
        stage = writeUnit(confirmed, outcome);
    // S1 may have run: whatever came of it, S3 follows here, before the save
    // returns and so before any box waits on the operator (the window holds
    // them until then). Harmless on an active trigger.
    const QString what = stage == Stage::UnitWritten ? Texts::historyWritten()
        : stage == Stage::AnswerLost                 ? Texts::historyMaybeWritten()
                                                     : Texts::historyNothingWritten();
    outcome.trigger = switchOnAndSettle(debt, Texts::Moment::Save, what, stage != Stage::TriggerMayBeOff, Proof::Ran);
    outcome.written = stage == Stage::UnitWritten ? Written::Yes
        : stage == Stage::AnswerLost              ? Written::Unknown
                                                  : Written::Nothing;
    renewAutoCommitNowAndThen();
    return outcome;
}

void InvoiceSave::renewAutoCommitNowAndThen()
{
    // S1 and S3 run in the connection's kept write transaction. While it
    // is open the server keeps every old version of the rows changed since
    // it began, and each switch of the trigger leaves one of its system
    // row: on one attachment every save read a longer chain of them than
    // the one before (a list of 10,000 rows slowed from 35 ms a save to
    // 300). Ending it now and then lets them go; not after every save, as
    // its end and the next start cost two round trips.
    if (++savesInAutoCommit_ < kSavesPerAutoCommit)
        return;
    savesInAutoCommit_ = 0;
    connection_.renewAutoCommitTransaction();
}

void InvoiceSave::stopped(Outcome& outcome, Cause cause, const QString& databaseText)
{
    // In the handler of what stopped the save.
    outcome.cause = cause;
    outcome.error = std::current_exception();
    outcome.databaseText = databaseText;
}

bool InvoiceSave::reconnect(Outcome& outcome)
{
    try {
        ensureConnected();
        return true;
    } catch (const DatabaseError& e) {
        stopped(outcome, Cause::NotConnected, e.message());
        return false;
    }
}

SaveJournal::Debt InvoiceSave::oweTheDebt(const Confirmed& confirmed)
{
    SaveJournal::Debt debt = SaveJournal().owe(change(confirmed));
    owed_.push_back(debt);
    return debt;
}

InvoiceSave::Stage InvoiceSave::switchOff(const SaveJournal::Debt& debt, Outcome& outcome)
{
    try {
        if (switch_.switchOff(saveName(debt)))
            return Stage::TriggerOff;
        // The block did nothing: no announcement, no switch.
        outcome.cause = Cause::NotAllowed;
        return Stage::Refused;
    } catch (const DatabaseError& e) {
        // Refused, the switch was undone by the server, but the
        // announcement may have gone up first and outlive it: saves that
        // finished meanwhile left the trigger to this one. Sent and its
        // answer lost, it may have switched the trigger off. Either way S3
        // follows.
        stopped(outcome, Cause::SwitchOffFailed, e.message());
        return Stage::TriggerMayBeOff;
    }
}

void InvoiceSave::settleRefused(const SaveJournal::Debt& debt)
{
    SaveJournal().settle(debt, Texts::historyRefused());
    forgetOwed(debt);
}

InvoiceSave::Stage InvoiceSave::writeUnit(const Confirmed& confirmed, Outcome& outcome)
{
    bool commitSent = false;
    try {
        if (writeInvoiceAndLedger(confirmed, commitSent))
            return Stage::UnitWritten;
        outcome.cause = Cause::RowRefused;
    } catch (const DatabaseError& e) {
        if (commitSent && e.connectionLost()) {
            stopped(outcome, Cause::CommitAnswerLost, e.message());
            return Stage::AnswerLost;
        }
        stopped(outcome, !commitSent && e.lockConflict() ? Cause::HeldByAnother : Cause::UnitFailed, e.message());
    } catch (...) {
        stopped(outcome, Cause::OtherError);
    }
    return Stage::TriggerOff;
}

bool InvoiceSave::writeInvoiceAndLedger(const Confirmed& confirmed, bool& commitSent)
{
    // The invoice row and its ledger's due dates are one unit of work:
    // both are written, or neither. A row another transaction holds is
    // waited for no longer than the connection's lock timeout.
    const std::unique_ptr<FbTransaction> unidad = connection_.startTransaction();
    // The operator may give up a long wait of the invoice or the ledger
    // (Esc on a working server): the unit then rolls back, and S3 follows.
    std::optional<Waits::MayCancel> mayCancel(std::in_place, connection_.waits());
    if (invoice_.applyUpdates(confirmed.invoice, 0, unidad.get()) != 0) {
        unidad->rollback(); // before S3: nothing of the unit is left open
        return false;
    }
    // The ledger's due dates follow the invoice's, sent as a date so that
    // no regional format can turn 5 March into 3 May.
    Params params;
    params.add(Param(QStringLiteral("VENCE"), FieldType::Date,
                     confirmed.invoice.value(invoice_.fieldByName(QStringLiteral("FACT_VENCE")))));
    params.add(Param(QStringLiteral("ID"), FieldType::Integer, Value::integer(confirmed.id)));
    commands_.close();
    commands_.setCommandText("update MOVIMIENTO_CLIENTES set mvcl_vence = :VENCE "
                             "where mvcl_tiporef = 31 and mvcl_idref = :ID");
    commands_.params() = params;
    commands_.execute(unidad.get());
    mayCancel.reset(); // the commit is waited for
    commitSent = true;
    unidad->commit();
    invoice_.mergeChangeLog();
    return true;
}

void InvoiceSave::forgetOwed(const SaveJournal::Debt& debt)
{
    std::erase_if(owed_, [&debt](const SaveJournal::Debt& d) { return d.name == debt.name; });
}

InvoiceSave::TriggerStep InvoiceSave::switchOnAndSettle(const SaveJournal::Debt& debt, Texts::Moment when,
                                                        const QString& what, bool knownOff, Proof proof)
{
    TriggerStep step;
    step.knownOff = knownOff;
    step.user = user();
    step.result = switch_.switchOn(saveName(debt));
    const TriggerSwitch::Result& r = step.result;
    if (r.ran() && proof == Proof::FoundInactive && !r.foundInactive) {
        // Reached only by the server's name for the database, which a copy
        // of it shares: a debt is paid on its own database, where its S1
        // left the trigger off. It waits for a connection that proves it.
        step.kept = true;
        return step;
    }
    QString how;
    switch (r.state) {
    case TriggerSwitch::State::SwitchedOn:
        how = Texts::historySwitchedOn(r.foundInactive || knownOff);
        break;
    case TriggerSwitch::State::LeftToAnother:
        how = Texts::historyLeftToAnother();
        break;
    case TriggerSwitch::State::NotAllowed:
    case TriggerSwitch::State::NotRun:
        how = Texts::historyNotSwitchedOn(knownOff, step.reason());
        break;
    case TriggerSwitch::State::Unknown:
        how = Texts::historyMayBeOff(r.reason);
        break;
    }
    const QString outcome = Texts::historyOutcome(what, how, when);

    SaveJournal journal;
    if (r.ran()) {
        journal.settle(debt, outcome);
        forgetOwed(debt);
        return step;
    }
    journal.note(debt, outcome);
    // Still owed by this run, which holds it: paid again at the next
    // connection to the company or at the program's end.
    if (std::none_of(owed_.begin(), owed_.end(), [&debt](const SaveJournal::Debt& d) { return d.name == debt.name; }))
        owed_.push_back(debt);
    return step;
}

QString InvoiceSave::baseHere() const
{
    return basePath_ == connection_.params().value(QStringLiteral("Database")) ? base_ : QString();
}

std::vector<SaveJournal::Debt> InvoiceSave::debtsHere() const
{
    const QString database = connection_.params().value(QStringLiteral("Database"));
    const QString base = baseHere();
    std::vector<SaveJournal::Debt> debts;
    for (const SaveJournal::Debt& debt : owed_)
        if (debt.of(database, base))
            debts.push_back(debt);
    for (SaveJournal::Debt& debt : SaveJournal().debtsFor(database, base))
        debts.push_back(std::move(debt));
    return debts;
}

InvoiceSave::Proof InvoiceSave::proofFor(const SaveJournal::Debt& debt) const
{
    // The path the save typed reaches its own database. The server's name
    // for the file and its creation date are shared by a copy of the file
    // at the same path on another server, so through another entry only a
    // trigger found inactive pays the debt.
    return debt.database == connection_.params().value(QStringLiteral("Database")) ? Proof::Ran
                                                                                   : Proof::FoundInactive;
}

InvoiceSave::Repair InvoiceSave::connected()
{
    Repair repair;
    repair.user = user();
    const TriggerSwitch::Found found = switch_.inspect();
    base_ = found.database;
    basePath_ = connection_.params().value(QStringLiteral("Database"));

    const std::vector<SaveJournal::Debt> debts = debtsHere();
    if (!found.maySwitch) {
        // This login cannot see the other saves, so its S3 could switch the
        // trigger on under one of them: the debts wait.
        repair.debtsWaitForALoginThatMay = !debts.empty();
        return repair;
    }
    for (const SaveJournal::Debt& debt : debts) {
        const Proof proof = proofFor(debt);
        if (proof == Proof::FoundInactive && !found.triggerInactive)
            continue; // maybe a copy of its database: nothing is sent for it
        TriggerStep step = switchOnAndSettle(debt, Texts::Moment::Connection, QString(), false, proof);
        if (step.kept)
            continue;
        if (!step.ran()) {
            // The link or the server failed: the rest would fail alike.
            repair.failed = std::move(step);
            return repair;
        }
        repair.paid.push_back(debt);
        if (step.result.state == TriggerSwitch::State::SwitchedOn && step.result.foundInactive)
            repair.switchedOnFound = true;
    }
    // Their S3 also ended the dead saves. Otherwise, found off with only
    // dead saves' announcements up: this program's saves switched it off
    // and none is left to switch it on.
    if (repair.paid.empty() && found.leftOffByDeadSaves)
        repair.deadSaves = switch_.switchOn(QString());
    const QString database = connection_.params().value(QStringLiteral("Database"));
    repair.owedAtExit = std::any_of(owed_.begin(), owed_.end(),
                                    [&](const SaveJournal::Debt& debt) { return debt.of(database, base_); });
    return repair;
}

bool InvoiceSave::owesHere() const
{
    return std::any_of(owed_.begin(), owed_.end(),
                       [this](const SaveJournal::Debt& debt) { return proofFor(debt) == Proof::Ran; });
}

InvoiceSave::Exit InvoiceSave::settleOwed()
{
    // Another company's debt waits for a connection to it: nothing is sent.
    if (!owesHere())
        return {};
    return settle(Texts::Moment::Retry);
}

InvoiceSave::Exit InvoiceSave::settleBeforeExit()
{
    if (owed_.empty())
        return {};
    return settle(Texts::Moment::Exit);
}

InvoiceSave::Exit InvoiceSave::settle(Texts::Moment when)
{
    Exit exit;
    try {
        if (!connection_.connected())
            connection_.setConnected(true);
    } catch (const DatabaseError& e) {
        exit.notConnected = true;
        exit.databaseText = e.message();
        return exit;
    }
    const QString database = connection_.params().value(QStringLiteral("Database"));
    const QString base = baseHere();
    const std::vector<SaveJournal::Debt> owed = owed_;
    for (const SaveJournal::Debt& debt : owed) {
        // Another company's debt waits for a connection to it. Over and
        // over while the program stays open, only on the path its save
        // typed: one that the server's name alone reaches may be a copy.
        const Proof proof = proofFor(debt);
        if (!debt.of(database, base) || (when == Texts::Moment::Retry && proof != Proof::Ran))
            continue;
        TriggerStep step = switchOnAndSettle(debt, when, QString(), false, proof);
        if (step.kept)
            continue;
        if (!step.ran()) {
            exit.failed = std::move(step);
            return exit;
        }
        exit.paid.emplace_back(debt, step.result.state);
    }
    return exit;
}
