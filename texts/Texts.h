#pragma once

#include <DurableFile.h>

#include <QString>

class QDateTime;

// The program's own words: every sentence it shows the operator or writes to
// the error log or the saves' history, each made here and nowhere else. The
// callers pick the sentence from what happened; the words, accents and
// punctuation live only here. (The window's captions and the messages it has
// always shown stay with the window.)
class Texts {
public:
    // --- The save's end, as the operator reads it ---
    static QString nothingWritten();
    // The save's error as the operator gets it: the database's words, then
    // what was (not) written.
    static QString saveFailed(const QString& databaseText);
    static QString saveFailedHeldByAnother(const QString& databaseText);
    static QString saveFailedCommitAnswerLost(const QString& databaseText);
    // S1 refused: the login may not switch the trigger.
    static QString userMayNotSave(const QString& user);
    // The trigger stayed (certain) or may have stayed off after a save.
    // Never advice to switch it on by hand: another operator's save may be
    // between its switches, and its write would then run the trigger.
    static QString triggerLeftOff(const QString& reason, bool certain);
    // The same when the program's end will not switch it on (nothing of
    // this run is owed there): only a later connection does.
    static QString triggerLeftOffTillNextConnection(const QString& reason, bool certain);
    // That warning when the change itself was written.
    static QString triggerLeftOffButWritten(const QString& warning);
    // Why a trigger step did not run: the login may not switch it.
    static QString userMayNotSwitchOn(const QString& user);
    // The journal could not be written in folder (empty: the state folder
    // is unknown) for that cause: the save does not start.
    static QString journalNotWritten(const QString& folder, DurableFile::Failure cause);

    // --- The connection's repair ---
    // This login may not pay the debts found: they wait for one that may.
    static QString debtsWaitForALoginThatMay(const QString& user);
    // One paid debt's save, for the log's list; and the list.
    static QString paidSave(const QString& invoice, qint32 id, const QDateTime& time);
    static QString savesList(const QStringList& saves);
    static QString repairSwitchedOnLog(const QString& saves);
    static QString repairPaidLog(const QString& saves);
    static QString repairSwitchedOnMessage();
    static QString deadSavesSwitchedOnLog();
    static QString deadSavesSwitchedOnMessage();

    // --- The program's end ---
    static QString exitStillOwed(const QString& reason);
    static QString exitSwitchedOn(const QString& invoice, qint32 id);
    static QString exitLeftToAnother(const QString& invoice, qint32 id);
    // The client library still busy with a connection given up, past the
    // exit's bound: the program ends without waiting for it.
    static QString exitNotWaitedFor(int seconds);

    // --- A debt of this run paid while the window stays open ---
    // The log's line for a debt paid by a new attempt, and the first of
    // each kind of failed attempt.
    static QString retrySwitchedOn(const QString& invoice, qint32 id);
    static QString retryLeftToAnother(const QString& invoice, qint32 id);
    static QString retryStillOwed(const QString& reason);
    // The busy panel's caption, once an attempt has waited a moment.
    static QString retryUnderWay();
    // The window's status line once the debts of the company are paid.
    static QString statusSwitchedOn();
    static QString statusLeftToAnother();

    // --- The window ---
    // The busy panel's second line while a request waits: no answer yet,
    // or the server says it still works on it (stoppable: Esc may give the
    // wait up).
    static QString waitingForTheServer(qint64 seconds);
    static QString serverStillWorking(qint64 seconds, bool stoppable);
    // A request to close came while the step waits: served after it.
    static QString closesAfterTheStep(bool saving);
    // A company code that could name another folder.
    static QString companyCodeNotValid(const QString& code);
    // F2 with the invoice shown read from another company than the one the
    // connection now names.
    static QString invoiceOfAnotherCompany(const QString& invoice);
    // The invoice's id was found, its row was not: the program ends.
    static QString invoiceNotFound(const QString& invoice);

    // --- A list of changes run from the command line (--lote) ---
    // Each row's outcome, as the report's last column and the progress say it.
    static QString batchWritten();
    static QString batchUnchanged();
    static QString batchRefused(const QString& reason);
    // Why the first pass refuses a row.
    static QString batchNoInvoice(const QString& invoice);
    static QString batchInvoiceMoreThanOnce(const QString& invoice, int count);
    static QString batchListedTwice(const QString& invoice, int firstLine);
    static QString batchNoActiveSalesperson(const QString& written);
    static QString batchSalespersonNameShared(const QString& name, int count);
    // A row of the first pass's list of refusals.
    static QString batchRowRefused(int line, const QString& reason);
    static QString batchListRefused(int rows);
    // The list's file refused: each place, then how many there were.
    static QString batchPlaceRefused(int line, int column, const QString& reason);
    static QString batchFileRefused(int places);
    // Why the run refuses a row: the save's end, on one line.
    static QString batchChangedMeanwhile();
    static QString batchUserMayNotSave(const QString& user);
    static QString batchHeldByAnother(const QString& databaseText);
    static QString batchNotWritten(const QString& databaseText);
    static QString batchMaybeWritten(const QString& databaseText);
    // Written, but its trigger step did not run.
    static QString batchTriggerLeftOff(const QString& invoice, const QString& warning);
    // The dry run's line for one invoice.
    static QString batchWouldChange(const QString& invoice, const QString& oldDue, const QString& newDue,
                                    const QString& oldSalesperson, const QString& newSalesperson, int movements);
    static QString batchWouldNotChange(const QString& invoice);
    static QString batchDryRunEnd(int changed, int unchanged);
    // Progress: on a terminal one line rewritten; elsewhere one per invoice.
    static QString batchProgress(int done, int total, const QString& invoice, qint64 secondsLeft);
    static QString batchInvoiceDone(int done, int total, const QString& invoice, const QString& outcome);
    static QString batchSummary(int written, int unchanged, int refused, int total);
    static QString batchIncomplete(int done, int total, const QString& reportPath);
    static QString batchReportAt(const QString& reportPath);
    // An end asked for before the first invoice.
    static QString batchEndedBeforeWriting();
    static QString batchNothingWritten();
    // The command line.
    static QString batchPasswordPrompt(const QString& user);
    static QString batchNoTerminalForPassword();
    static QString batchNoPassword();
    static QString batchNotConnected(const QString& database, const QString& databaseText);
    static QString batchConnectionLost(const QString& databaseText);
    static QString batchListNotRead(const QString& path, const QString& why);
    static QString batchUsage(const QString& why);
    // What is wrong with the command line.
    static QString batchNoFileAfterList();
    static QString batchUnknownOption(const QString& option);
    static QString batchNoList();
    static QString batchArgumentCount(int given);
    static QString batchUserOrCompanyEmpty();
    static QString batchHelp();

    // --- The saves' history (GRABACIONES.TXT) and journal ---
    // Every line: the moment and the save's name first.
    static QString historyLine(const QString& stamp, const QString& save, const QString& text);
    // The change a save is about to write.
    static QString historyChange(const QString& database, const QString& user, const QString& invoice, qint32 id,
                                 const QString& oldDueDate, const QString& newDueDate, const QString& oldSalesperson,
                                 const QString& newSalesperson);
    static QString noDueDate();
    static QString noSalesperson();
    // What a save wrote, then how its trigger step ended.
    static QString historyWritten();
    static QString historyMaybeWritten();
    static QString historyNothingWritten();
    static QString historyRefused();
    static QString historySwitchedOn(bool wasOff);
    static QString historyLeftToAnother();
    static QString historyNotSwitchedOn(bool knownOff, const QString& reason);
    static QString historyMayBeOff(const QString& reason);
    // When the trigger step ran: at the save itself, at a later connection,
    // at a new attempt while the window stayed open, or at the program's end.
    enum class Moment { Save, Connection, Retry, Exit };
    static QString historyOutcome(const QString& what, const QString& triggerStep, Moment moment);
    // A record in the debts' folder that is no debt, with what is wrong.
    static QString notADebt(const QString& path, const QString& why);
    static QString missingOrWrong(const QStringList& keys);

    // --- A list of changes (a batch run): why its file is refused ---
    // Each names what is wrong at one line (and column) of the file.
    static QString listEmpty();
    static QString listInUtf16();
    static QString listNotReadable(const QString& reason);
    static QString listColumnUnknown(const QString& name);
    static QString listTooManyColumns(int count);
    static QString listColumnUnnamed();
    static QString listColumnRepeated(const QString& name, int firstColumn);
    static QString listColumnMissing(const QString& name);
    static QString listNothingToChange();
    static QString listFieldCount(int found, int expected);
    static QString listInvoicePartMissing(bool number);
    static QString listDateNotValid(const QString& text);
    static QString listControlCharacter();
    static QString listInvoiceRepeated(const QString& invoice, int firstLine);
    static QString listQuotesMisplaced();
    static QString listQuotesNotClosed();
    static QString listCellTooLong(int bytes);
    static QString listByteNotWindows1252(unsigned char byte);
    static QString listNotUtf8AfterMark();
    // More refusals than are listed, from this line on.
    static QString listMoreRefusals(int count);
    // The run's report could not be written at path for that cause.
    static QString reportNotWritten(const QString& path, DurableFile::Failure cause);
};
