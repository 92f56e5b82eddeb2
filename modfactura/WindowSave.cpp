#include "WindowSave.h"

#include <DatabaseError.h>
#include <Dialogs.h>
#include <ErrorLog.h>
#include <SaveJournal.h>
#include <Texts.h>

#include <QStringList>

WindowSave::WindowSave(SqlConnection& connection, ClientDataSet& invoice, ClientDataSet& commands)
    : save_(connection, invoice, commands)
{
}

void WindowSave::run(qint32 id)
{
    InvoiceSave::Outcome outcome;
    {
        // No box waits on the operator while the save runs: the
        // update-error hook's box of a refused row is shown once S3 is over.
        Dialogs::Hold boxes;
        try {
            outcome = save_.run(id);
        } catch (const SaveJournal::NotRecorded& e) {
            ErrorLog::append(QString::fromStdString(e.what()));
            throw;
        }
        boxes.release();
    }
    tellSaveEnd(outcome);
}

void WindowSave::connected()
{
    tellRepair(save_.connected());
}

void WindowSave::settleBeforeExit()
{
    tellExit(save_.settleBeforeExit());
}

bool WindowSave::owesHere() const
{
    return save_.owesHere();
}

QString WindowSave::retry()
{
    InvoiceSave::Exit attempt;
    try {
        attempt = save_.settleOwed();
    } catch (const std::exception& e) {
        // The journal could not be written: the debt stays, and so do the
        // attempts. Nothing reaches the operator's screen.
        attempt.notConnected = true;
        attempt.databaseText = QString::fromStdString(e.what());
    }
    bool switchedOn = false;
    for (const auto& [debt, state] : attempt.paid) {
        switchedOn = switchedOn || state == TriggerSwitch::State::SwitchedOn;
        ErrorLog::append(state == TriggerSwitch::State::SwitchedOn ? Texts::retrySwitchedOn(debt.invoice, debt.id)
                                                                   : Texts::retryLeftToAnother(debt.invoice, debt.id));
    }
    const Failure failure = attempt.notConnected ? Failure::NotConnected
        : attempt.failed                          ? Failure::TriggerStep
                                                  : Failure::None;
    if (failure != Failure::None && failure != logged_)
        ErrorLog::append(Texts::retryStillOwed(attempt.notConnected ? attempt.databaseText : attempt.failed->reason()));
    logged_ = failure;
    if (save_.owesHere() || attempt.paid.empty())
        return {};
    return switchedOn ? Texts::statusSwitchedOn() : Texts::statusLeftToAnother();
}

void WindowSave::tellSaveEnd(const InvoiceSave::Outcome& outcome)
{
    using Cause = InvoiceSave::Cause;
    if (outcome.cause == Cause::NotAllowed) {
        const QString text = Texts::userMayNotSave(outcome.user);
        ErrorLog::append(text);
        throw DatabaseError(text);
    }
    if (outcome.trigger && !outcome.trigger->ran()) {
        // The trigger is, or may be, off: said first, and logged where it
        // is shown.
        const QString warning = Texts::triggerLeftOff(outcome.trigger->reason(), outcome.trigger->certainlyOff());
        if (outcome.cause == Cause::SwitchOffFailed) {
            // Only a lost answer may have left it off; a refused S1 was
            // undone by the server.
            bool lost = false;
            try {
                std::rethrow_exception(outcome.error);
            } catch (const DatabaseError& e) {
                lost = e.connectionLost();
            }
            if (lost) {
                ErrorLog::append(warning);
                Dialogs::showErrorDialog(warning);
            }
        } else {
            ErrorLog::append(warning);
            if (outcome.error) {
                Dialogs::showErrorDialog(warning);
            } else if (outcome.written == InvoiceSave::Written::Yes) {
                // The change is in: the job ends, and the debt stays for the
                // program's end or the next connection to the company.
                Dialogs::showErrorBox(Texts::triggerLeftOffButWritten(warning));
                return;
            } else {
                throw DatabaseError(warning);
            }
        }
    }
    if (!outcome.error)
        return; // written, or a refused row the operator was told about
    try {
        std::rethrow_exception(outcome.error);
    } catch (const DatabaseError& e) {
        // Logged as the database said it; the operator also reads what was
        // (not) written.
        ErrorLog::append(e.message());
        const QString text = outcome.cause == Cause::CommitAnswerLost ? Texts::saveFailedCommitAnswerLost(e.message())
            : outcome.cause == Cause::HeldByAnother                    ? Texts::saveFailedHeldByAnother(e.message())
                                                                       : Texts::saveFailed(e.message());
        throw DatabaseError(text, e.codes(), e.sqlState(), e.connectionLost());
    }
}

void WindowSave::tellRepair(const InvoiceSave::Repair& repair)
{
    if (repair.debtsWaitForALoginThatMay) {
        const QString text = Texts::debtsWaitForALoginThatMay(repair.user);
        ErrorLog::append(text);
        Dialogs::showMessage(text);
        return;
    }
    if (repair.failed) {
        const QString warning = Texts::triggerLeftOff(repair.failed->reason(), repair.failed->certainlyOff());
        ErrorLog::append(warning);
        Dialogs::showErrorDialog(warning);
        return;
    }
    if (!repair.paid.empty()) {
        ErrorLog::append(repair.paidLog());
        if (repair.switchedOnFound)
            Dialogs::showMessage(Texts::repairSwitchedOnMessage());
        return;
    }
    if (!repair.deadSaves)
        return;
    const TriggerSwitch::Result& r = *repair.deadSaves;
    if (!r.ran()) {
        // The program's end switches it on only with a debt of this run
        // here to pay.
        const bool certain = r.state == TriggerSwitch::State::NotRun;
        const QString warning = repair.owedAtExit ? Texts::triggerLeftOff(r.reason, certain)
                                                  : Texts::triggerLeftOffTillNextConnection(r.reason, certain);
        ErrorLog::append(warning);
        Dialogs::showErrorDialog(warning);
        return;
    }
    if (r.state != TriggerSwitch::State::SwitchedOn || !r.foundInactive)
        return; // a save that started meanwhile will, or someone already did
    ErrorLog::append(Texts::deadSavesSwitchedOnLog());
    Dialogs::showMessage(Texts::deadSavesSwitchedOnMessage());
}

void WindowSave::tellExit(const InvoiceSave::Exit& exit)
{
    // Said as it is: another save in flight may be the one to switch it on.
    for (const auto& [debt, state] : exit.paid)
        ErrorLog::append(state == TriggerSwitch::State::SwitchedOn ? Texts::exitSwitchedOn(debt.invoice, debt.id)
                                                                   : Texts::exitLeftToAnother(debt.invoice, debt.id));
    if (exit.notConnected)
        ErrorLog::append(Texts::exitStillOwed(exit.databaseText));
    else if (exit.failed)
        ErrorLog::append(Texts::exitStillOwed(exit.failed->reason()));
}
