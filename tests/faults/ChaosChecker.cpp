/*
 * Turns the leftovers of a chaos run into counts and readable findings. Machine::read loads each
 * machine's state folder, using historyChange to pick the saves out of its history. The
 * constructor indexes the attempted saves by operator and round, and judge then traces each
 * changed invoice from its due date to an attempt, and from that attempt's machine to a matching
 * history entry. The two line builders of Report only format counts, so they come after judge and
 * after the caller has filled in what judge can't see.
 */
#include "ChaosChecker.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString dayText(const QDate& d)
{
    // An invalid date would give an empty string, leaving a gap in the finding.
    return d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("NULL");
}

QString ledgerText(const std::vector<QDate>& ledger)
{
    QStringList shown;
    for (const QDate& d : ledger)
        shown << dayText(d);
    return shown.join(QLatin1Char(' '));
}

} // namespace

std::optional<ChaosChecker::HistoryChange> ChaosChecker::historyChange(const QString& line)
{
    // The old values can be any text, a missing date included; only the new ones are captured.
    // "(id 12); vencimiento 2026-01-10 -> 2026-03-05; vendedor 3 -> 7" gives id 12, due 2026-03-05
    // and salesperson 7. The trailing \s* lets a carriage return through, since the caller splits
    // on the newline alone.
    static const QRegularExpression change(
        QStringLiteral(R"(\(id (\d+)\).*vencimiento .+? -> (\d{4}-\d{2}-\d{2})\b.*vendedor .+? -> (\d+)\s*$)"));
    const QRegularExpressionMatch m = change.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    HistoryChange c;
    c.id = m.captured(1).toInt();
    c.due = QDate::fromString(m.captured(2), Qt::ISODate);
    c.salesperson = m.captured(3).toInt();
    return c;
}

ChaosChecker::Machine ChaosChecker::Machine::read(const QString& stateHome)
{
    Machine machine;
    const QDir journal(stateHome + QStringLiteral("/modfactura"));
    QFile history(journal.filePath(QStringLiteral("GRABACIONES.TXT")));
    // A history that can't be opened stays empty without an error; judge then reports each traced
    // save of this machine as missing from it.
    if (history.open(QIODevice::ReadOnly))
        for (const QByteArray& line : history.readAll().split('\n'))
            if (const auto c = historyChange(QString::fromUtf8(line)))
                machine.history.push_back(*c);
    const QDir pending(journal.filePath(QStringLiteral("pendientes")));
    // The conditional picks the list itself, not a copy, so the name is appended to the member.
    // Only the ending counts: "a.txt.no-es-deuda" is set aside, "a.txt.tmp" goes to the others.
    // Hidden files are listed too.
    for (const QString& name : pending.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        (name.endsWith(QLatin1String(".txt"))           ? machine.debts
         : name.endsWith(QLatin1String(".no-es-deuda")) ? machine.setAside
                                                        : machine.others)
            << name;
    return machine;
}

QString ChaosChecker::Report::lastLine(int saves, int faults, quint64 seed) const
{
    return QStringLiteral("%1 saves, %2 faults: %3 triggers left off, %4 half writes, %5 saves ran the trigger, "
                          "%6 debts left (seed %7)")
        .arg(saves)
        .arg(faults)
        .arg(counts.triggersLeftOff)
        .arg(counts.halfWrites)
        .arg(counts.triggerRuns)
        .arg(counts.debtsLeft)
        .arg(seed);
}

// judge leaves the hung, crashed and close counts at 0; the caller must set them before asking for
// this line.
QString ChaosChecker::Report::othersLine() const
{
    if (counts.missingFromHistory == 0 && counts.foreignValues == 0 && counts.recordsSetAside == 0
        && counts.programsHung == 0 && counts.programsCrashed == 0 && counts.closesDuringWaits == 0)
        return {};
    return QStringLiteral("also: %1 changes missing from their machine's history, %2 invoices holding values no "
                          "single save wrote, %3 debts taken for no debt, %4 programs hung, %5 programs crashed or "
                          "failed, %6 windows closed while their save waited")
        .arg(counts.missingFromHistory)
        .arg(counts.foreignValues)
        .arg(counts.recordsSetAside)
        .arg(counts.programsHung)
        .arg(counts.programsCrashed)
        .arg(counts.closesDuringWaits);
}

// The plan is kept by reference and must outlive the checker; the attempts are copied. Two
// attempts with the same operator and round would leave just the later one.
ChaosChecker::ChaosChecker(const ChaosPlan& plan, const std::vector<Attempt>& attempts) : plan_(plan)
{
    for (const Attempt& a : attempts)
        attempts_[{a.operatorIndex, a.round}] = a;
}

ChaosChecker::Report ChaosChecker::judge(bool triggerActive, const std::vector<Invoice>& invoices,
                                         const std::vector<Machine>& machines) const
{
    Report report;
    Counts& n = report.counts;
    if (!triggerActive) {
        n.triggersLeftOff = 1;
        report.findings << QStringLiteral("the trigger FACTURAS_AU is inactive");
    }
    // The position in the vector is the machine's number, in the findings and in the history
    // lookup below.
    for (std::size_t m = 0; m < machines.size(); ++m) {
        n.debtsLeft += static_cast<int>(machines[m].debts.size());
        if (!machines[m].debts.isEmpty())
            report.findings << QStringLiteral("machine %1: debts left: %2").arg(m).arg(machines[m].debts.join(QLatin1Char(' ')));
        n.recordsSetAside += static_cast<int>(machines[m].setAside.size());
        if (!machines[m].setAside.isEmpty())
            report.findings << QStringLiteral("machine %1: debts taken for no debt (see its ERRORES.TXT): %2")
                                   .arg(m)
                                   .arg(machines[m].setAside.join(QLatin1Char(' ')));
    }

    for (const Invoice& invoice : invoices) {
        const InvoiceState& now = invoice.now;
        const QString name = QStringLiteral("FL %1").arg(invoice.id);
        // Rows present when the company was made are not the saves' doing: 2 then and 3 now is one
        // run.
        const int runs = now.auditRows - invoice.made.auditRows;
        if (runs > 0) {
            n.triggerRuns += runs;
            report.findings << QStringLiteral("%1: %2 audit rows: saves ran the trigger").arg(name).arg(runs);
        }
        // An invoice with no ledger rows passes, as all_of holds for an empty range.
        if (!std::all_of(now.ledgerDue.begin(), now.ledgerDue.end(), [&](const QDate& d) { return d == now.due; })) {
            ++n.halfWrites;
            report.findings << QStringLiteral("%1: half write: the invoice is due %2, its ledger %3")
                                   .arg(name, dayText(now.due), ledgerText(now.ledgerDue));
        }
        // Comes after the audit and ledger checks, which apply to untouched invoices as well.
        if (now.due == invoice.made.due && now.salesperson == invoice.made.salesperson)
            continue; // no save landed on it

        int op = 0, round = 0;
        // The due date itself tells which operator and round wrote it; op and round are filled in
        // by the call and mean something only when it succeeds.
        const auto attempt = ChaosPlan::saveOf(now.due, op, round) ? attempts_.find({op, round}) : attempts_.end();
        // The end test must come first, before the iterator is read. The whole attempt has to
        // match: a due date from one save beside the salesperson of another is a mixture no single
        // save wrote.
        if (attempt == attempts_.end() || attempt->second.invoice != invoice.id
            || attempt->second.salesperson != now.salesperson) {
            ++n.foreignValues;
            report.findings << QStringLiteral("%1 holds due %2 and salesperson %3, which no single save of an "
                                              "operator wrote")
                                   .arg(name, dayText(now.due))
                                   .arg(now.salesperson);
            // With no attempt behind the values, there is no machine whose history could be
            // searched.
            continue;
        }
        const int machine = plan_.machineOf(op);
        // at() throws if the caller passed fewer machines than the plan uses.
        const auto& history = machines.at(static_cast<std::size_t>(machine)).history;
        // Checked one way only: a history entry whose values are not in the database is no
        // finding, since it is written before the save and another save may have landed later.
        const bool told = std::any_of(history.begin(), history.end(), [&](const HistoryChange& c) {
            return c.id == invoice.id && c.due == now.due && c.salesperson == now.salesperson;
        });
        if (!told) {
            ++n.missingFromHistory;
            report.findings << QStringLiteral("%1 holds operator %2's save of round %3 (due %4, salesperson %5), "
                                              "missing from machine %6's GRABACIONES.TXT")
                                   .arg(name)
                                   .arg(op)
                                   .arg(round)
                                   .arg(dayText(now.due))
                                   .arg(now.salesperson)
                                   .arg(machine);
        }
    }
    return report;
}
