/*
 * Carries a list of changes from the command line to an exit code. Control passes the arguments,
 * the file, the password, the connection and the check of the whole list, and then goes either to
 * the dry run's listing or to the report and the run that writes. A failure on the way is told on
 * the error output and returns before any change of the list is written. The prompt, the steps
 * between and the run share one closure, ending, so that a request to end seen by one is known to
 * the others.
 */
#include "BatchCommand.h"

#include "BatchCheck.h"
#include "BatchCompany.h"
#include "BatchProgress.h"
#include "BatchRun.h"
#include "ChangeFile.h"
#include "ChangeFileRefused.h"
#include "ResultReport.h"
#include "ResultReportNotWritten.h"

#include <CompanyConnection.h>
#include <DatabaseError.h>
#include <ErrorLog.h>
#include <SqlConnection.h>
#include <Terminal.h>
#include <Texts.h>

#include <QFile>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <optional>

namespace {

// A line left to the stream's buffer: one of a dry run's many, which the
// next say() sends with it.
void write(std::FILE* to, const QString& text)
{
    // Encoded as UTF-8 here, whatever the locale's own encoding is.
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), to);
}

// Flushed at once, together with what write left in the same stream, so that the operator sees the
// line while the program works or waits.
void say(std::FILE* to, const QString& text)
{
    write(to, text);
    std::fflush(to);
}

void sayError(const QString& text)
{
    say(stderr, text);
}

// The arguments as parsed. They can be used when wrong is empty; help is looked at before wrong.
struct CommandLine {
    QStringList positional;
    QString list;
    bool simulate = false;
    bool passwordFromStdin = false;
    bool help = false;
    QString wrong; // what is wrong with it, in Spanish
};

// Stops at the first argument it cannot take. Since run looks at help first, "--help --x" shows
// the help, while "--x --help" is told of the unknown option because parsing ended before the help
// was reached.
CommandLine parse(const std::vector<std::string>& arguments)
{
    CommandLine line;
    bool listGiven = false;
    // Element 0 is the program's own name.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const QString a = QString::fromStdString(arguments[i]);
        if (a == QLatin1String("--lote")) {
            if (i + 1 >= arguments.size()) {
                line.wrong = Texts::batchNoFileAfterList();
                return line;
            }
            // Whatever follows --lote is taken as the file, even a text that begins with "--". A
            // second --lote replaces the first.
            line.list = QString::fromStdString(arguments[++i]);
            listGiven = true;
        } else if (a == QLatin1String("--simular")) {
            line.simulate = true;
        } else if (a == QLatin1String("--clave-stdin")) {
            line.passwordFromStdin = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            line.help = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            // Two dashes make an option: a text such as "-x" falls through to the positional
            // arguments and is counted there.
            line.wrong = Texts::batchUnknownOption(a);
            return line;
        } else {
            line.positional << a;
        }
    }
    if (line.help)
        return line;
    // The order matters: places 1 and 2 are read once there are known to be exactly three. The
    // first argument may be empty, the user and the company may not.
    if (!listGiven || line.list.isEmpty())
        line.wrong = Texts::batchNoList();
    else if (line.positional.size() != 3)
        line.wrong = Texts::batchArgumentCount(static_cast<int>(line.positional.size()));
    else if (line.positional.at(1).isEmpty() || line.positional.at(2).isEmpty())
        line.wrong = Texts::batchUserOrCompanyEmpty();
    else if (!CompanyConnection::isSafeCompanyCode(line.positional.at(2)))
        line.wrong = Texts::companyCodeNotValid(line.positional.at(2));
    return line;
}

// No value means that no password could be read; an empty one comes back as an empty text, which
// run refuses separately.
std::optional<QString> password(const CommandLine& line, const std::function<bool()>& interrupted)
{
    if (line.passwordFromStdin) {
        std::string text;
        // Takes one line and fails when the input ends before giving anything. An empty line is a
        // success with an empty text.
        if (!std::getline(std::cin, text))
            return std::nullopt;
        // A line that ended in CR LF still carries the CR, which would become part of the
        // password.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        return QString::fromStdString(text);
    }
    const std::optional<std::string> typed =
        Terminal::readHidden(Texts::batchPasswordPrompt(line.positional.at(1)).toStdString(), interrupted);
    if (!typed)
        return std::nullopt;
    return QString::fromStdString(*typed);
}

// What the connection's repair did, said as the window says it, to the
// error output and the log.
void tellRepair(const InvoiceSave::Repair& repair)
{
    // The first case that applies is the one told, so the order is a ranking: debts that wait for
    // another login come before a failure, and a failure before what was paid.
    if (repair.debtsWaitForALoginThatMay) {
        const QString text = Texts::debtsWaitForALoginThatMay(repair.user);
        ErrorLog::append(text);
        sayError(text);
    } else if (repair.failed) {
        const QString text = Texts::triggerLeftOff(repair.failed->reason(), repair.failed->certainlyOff());
        ErrorLog::append(text);
        sayError(text);
    } else if (!repair.paid.empty()) {
        // What was paid goes to the log in any case; the operator hears of it when the repair
        // switched on a trigger found off.
        ErrorLog::append(repair.paidLog());
        if (repair.switchedOnFound)
            sayError(Texts::repairSwitchedOnMessage());
    } else if (repair.deadSaves && repair.deadSaves->ran() && repair.deadSaves->state == TriggerSwitch::State::SwitchedOn
               && repair.deadSaves->foundInactive) {
        // A check that ran and found the trigger already active matches neither this case nor the
        // next, and nothing is said.
        ErrorLog::append(Texts::deadSavesSwitchedOnLog());
        sayError(Texts::deadSavesSwitchedOnMessage());
    } else if (repair.deadSaves && !repair.deadSaves->ran()) {
        const QString text = Texts::triggerLeftOffTillNextConnection(
            repair.deadSaves->reason, repair.deadSaves->state == TriggerSwitch::State::NotRun);
        ErrorLog::append(text);
        sayError(text);
    }
}

void tellExit(const InvoiceSave::Exit& exit)
{
    // Settled debts go to the log alone; the operator is told just of what is still owed.
    for (const auto& [debt, state] : exit.paid)
        ErrorLog::append(state == TriggerSwitch::State::SwitchedOn ? Texts::exitSwitchedOn(debt.invoice, debt.id)
                                                                   : Texts::exitLeftToAnother(debt.invoice, debt.id));
    // A missing connection gives the reason ahead of a failure, whose own text is used when the
    // connection was there.
    const QString reason = exit.notConnected ? exit.databaseText : exit.failed ? exit.failed->reason() : QString();
    if (exit.notConnected || exit.failed) {
        const QString text = Texts::exitStillOwed(reason);
        ErrorLog::append(text);
        sayError(text);
    }
}

// dd/mm/yyyy, spelt out: a dry run says one or two of them for each of
// its rows, and a date's own formatting goes through the locale's.
QString dueText(const QDate& date)
{
    // A null date is how the check marks an invoice without a due date. 5 March 2026 gives
    // "05/03/2026".
    if (!date.isValid())
        return Texts::noDueDate();
    return QString::asprintf("%02d/%02d/%04d", date.day(), date.month(), date.year());
}

} // namespace

int BatchCommand::run(const std::vector<std::string>& arguments, const std::function<bool()>& endRequested)
{
    const CommandLine line = parse(arguments);
    if (line.help) {
        say(stdout, Texts::batchHelp());
        return AllDone;
    }
    if (!line.wrong.isEmpty()) {
        sayError(Texts::batchUsage(line.wrong));
        return Usage;
    }

    // The list first: a list that cannot be read asks for no password.
    QFile file(line.list);
    if (!file.open(QIODevice::ReadOnly)) {
        sayError(Texts::batchListNotRead(line.list, file.errorString()));
        return ListRefused;
    }
    // Optional because it is filled inside the try and still needed after it, for its rows and
    // later for the report's header and encoding.
    std::optional<ChangeFile> list;
    try {
        list = ChangeFile::read(file);
    } catch (const ChangeFileRefused& e) {
        // Each refused place is told before the count, so that the file can be corrected in one
        // go.
        for (const ChangeFileRefused::Refusal& r : e.refusals())
            sayError(Texts::batchPlaceRefused(r.line, r.column, r.text));
        sayError(Texts::batchFileRefused(static_cast<int>(e.refusals().size())));
        return ListRefused;
    }
    file.close();

    // An end asked for is kept once seen: the prompt may be the one that
    // saw it, and the signals are read only once.
    bool ended = false;
    const auto ending = [&ended, &endRequested] {
        // Once ended is true, endRequested is not called again. An empty endRequested counts as no
        // request.
        ended = ended || (endRequested && endRequested());
        return ended;
    };
    // An end asked for before the run (Ctrl+C at the prompt, during the
    // first pass) ends it there, before anything is written.
    const auto endedBeforeTheRun = [&ending] {
        if (!ending())
            return false;
        sayError(Texts::batchEndedBeforeWriting());
        return true;
    };

    const std::optional<QString> secret = password(line, ending);
    // Looked at before the missing password: an interrupted prompt may also give none, and must
    // end as Incomplete, not as Usage.
    if (endedBeforeTheRun())
        return Incomplete;
    if (!secret) {
        // Without a terminal to ask on, the message says that, rather than that no password was
        // given.
        sayError(line.passwordFromStdin || Terminal::errorIsTerminal() ? Texts::batchNoPassword()
                                                                      : Texts::batchNoTerminalForPassword());
        return Usage;
    }
    if (secret->isEmpty()) {
        sayError(Texts::batchNoPassword());
        return Usage;
    }


    // Declared outside the try because the check, the run and the settling at the end all use this
    // connection.
    BatchCompany company;
    try {
        tellRepair(company.connect(line.positional.at(0), line.positional.at(1), *secret, line.positional.at(2)));
    } catch (const DatabaseError& e) {
        sayError(Texts::batchNotConnected(CompanyConnection::databasePath(line.positional.at(0), line.positional.at(2)),
                                          e.message()));
        return NotConnected;
    } catch (const std::exception& e) {
        // The journal of this machine's saves could not be read.
        sayError(QString::fromUtf8(e.what()));
        sayError(Texts::batchNothingWritten());
        return NotConnected;
    }

    BatchCheck::Result checked;
    try {
        // Hands the rows over to the result; the list stays for its header and encoding. Ledger
        // rows are counted for a dry run alone, the one place that shows them.
        checked = BatchCheck::run(company, list->takeChanges(), line.simulate);
    } catch (const DatabaseError& e) {
        sayError(Texts::batchConnectionLost(e.message()));
        return NotConnected;
    }
    if (!checked.refusals.empty()) {
        for (const BatchCheck::Refusal& r : checked.refusals)
            sayError(Texts::batchRowRefused(r.line, r.text));
        sayError(Texts::batchListRefused(static_cast<int>(checked.refusals.size())));
        return ListRefused;
    }

    // Stands ahead of the dry run too, so an end asked for during the check also stops the
    // listing.
    if (endedBeforeTheRun())
        return Incomplete;

    if (line.simulate) {
        int changed = 0;
        for (const CheckedChange& c : checked.changes) {
            if (c.unchanged()) {
                write(stdout, Texts::batchWouldNotChange(c.invoice()));
                continue;
            }
            ++changed;
            write(stdout, Texts::batchWouldChange(c.invoice(), dueText(c.oldDue), dueText(c.newDue),
                                                  QString::number(c.oldSalesperson), QString::number(c.newSalesperson),
                                                  c.movements));
        }
        // Its flush sends the lines that write left in the buffer. With 10 rows of which 3 would
        // change, it tells 3 and 7.
        say(stdout, Texts::batchDryRunEnd(changed, static_cast<int>(checked.changes.size()) - changed));
        return AllDone;
    }

    const QString reportPath = ResultReport::pathFor(line.list);
    std::optional<ResultReport> report;
    try {
        // Made before the first invoice is written: if the report cannot be created, the company
        // is still as it was.
        report.emplace(line.list, list->header(), list->encoding());
    } catch (const ResultReportNotWritten& e) {
        sayError(e.text());
        sayError(Texts::batchNothingWritten());
        return ListRefused;
    }
    const int total = static_cast<int>(checked.changes.size());
    BatchProgress progress(stdout, Terminal::outputIsTerminal(), total);
    int finished = 0;
    // A report that can no longer be written stops the run after the
    // invoice whose outcome it could not take: that outcome is said here.
    bool reportFailed = false;
    BatchRun::Totals totals;
    try {
        totals = BatchRun::run(
            company, checked,
            [&](const CheckedChange& c, const QString& outcome) {
                // Counted before the report is tried, so that the messages below and the one after
                // an exception include this invoice.
                ++finished;
                try {
                    report->write(*c.change, outcome);
                } catch (const ResultReportNotWritten& e) {
                    // The exception stops here and the flag carries it on: the run learns of it
                    // through the callback that also asks ending.
                    reportFailed = true;
                    progress.say(e.text());
                    progress.say(Texts::batchInvoiceDone(finished, total, c.invoice(), outcome));
                }
                progress.finished(finished, c.invoice(), outcome);
            },
            [&](int done, const CheckedChange& c) { progress.starting(done, c.invoice()); },
            [&] { return reportFailed || ending(); },
            [&](const QString& text) { progress.say(text); });
    } catch (const std::exception& e) {
        // Not a row's refusal (those are outcomes): the run cannot go on.
        // The report holds every row done; the invoice under way, if any,
        // is as its save left it.
        progress.end();
        sayError(QString::fromUtf8(e.what()));
        ErrorLog::append(QString::fromUtf8(e.what()));
        // Uses finished, not totals: when the run throws, totals has not been assigned and still
        // holds its initial values.
        sayError(Texts::batchIncomplete(finished, total, reportPath));
        return Incomplete;
    }
    progress.end();
    try {
        // Reached after a full run, one ended early and one that lost its connection alike. A
        // failure here is told but leaves the exit code alone, which speaks for the list's rows.
        tellExit(company.save().settleBeforeExit());
    } catch (const std::exception& e) {
        sayError(QString::fromUtf8(e.what()));
    }

    say(stdout, Texts::batchSummary(totals.written, totals.unchanged, totals.refused, total));
    // Tested ahead of the request to end, so that NotConnected is the code when both hold.
    if (totals.connectionLost) {
        sayError(Texts::batchConnectionLost(totals.connectionText));
        sayError(Texts::batchIncomplete(totals.done, total, reportPath));
        return NotConnected;
    }
    if (totals.ended) {
        sayError(Texts::batchIncomplete(totals.done, total, reportPath));
        return Incomplete;
    }
    say(stdout, Texts::batchReportAt(reportPath));
    // Refused rows do not undo the others: SomeRefused means that the run reached the end of the
    // list with at least one row turned down.
    return totals.refused > 0 ? SomeRefused : AllDone;
}
