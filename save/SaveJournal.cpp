#include "SaveJournal.h"

#include <DurableFile.h>
#include <ErrorLog.h>
#include <HeldFile.h>
#include <RunningProcess.h>
#include <StateFolder.h>
#include <Texts.h>

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <atomic>

namespace {

QString g_folderOverride;

const char* const kHistory = "GRABACIONES.TXT";
const char* const kPending = "pendientes";
const char* const kSuffix = ".txt";
// Beside a record that is no debt, once the error log has said so.
const char* const kNotADebt = ".no-es-deuda";
// What DurableFile::write names a file while it is written.
const char* const kTemporary = ".nuevo";

std::string local(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

QString stamp(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A value on one line: a line break in it would start another key.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QByteArray debtText(const SaveJournal::Debt& debt)
{
    QStringList lines{
        QStringLiteral("compania=") + oneLine(debt.database),
        QStringLiteral("base=") + oneLine(debt.base),
        QStringLiteral("usuario=") + oneLine(debt.user),
        QStringLiteral("factura=") + oneLine(debt.invoice),
        QStringLiteral("id=") + QString::number(debt.id),
        QStringLiteral("momento=") + debt.time.toString(Qt::ISODate),
        QStringLiteral("proceso=") + QString::number(debt.process),
        QStringLiteral("equipo=") + oneLine(debt.host),
    };
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

// What keeps the record from being a debt; empty when it is one. A debt
// needs every field, each sane. Hand edits are forgiven: a byte-order
// mark, CR LF line ends, blanks after a value.
QString readDebt(const std::string& bytes, SaveJournal::Debt& debt)
{
    // One that cannot be read lacks every field. fromUtf8 drops a
    // byte-order mark.
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == QLatin1String("compania"))
            debt.database = value;
        else if (key == QLatin1String("base"))
            debt.base = value;
        else if (key == QLatin1String("usuario"))
            debt.user = value;
        else if (key == QLatin1String("factura"))
            debt.invoice = value;
        else if (key == QLatin1String("id"))
            debt.id = value.toInt();
        else if (key == QLatin1String("momento"))
            debt.time = QDateTime::fromString(value, Qt::ISODate);
        else if (key == QLatin1String("proceso"))
            debt.process = value.toLong();
        else if (key == QLatin1String("equipo"))
            debt.host = value;
    }
    QStringList wrong;
    const auto need = [&wrong](bool sane, const char* key) {
        if (!sane)
            wrong << QLatin1String(key);
    };
    need(!debt.database.isEmpty(), "compania");
    need(!debt.user.isEmpty(), "usuario");
    need(!debt.invoice.isEmpty(), "factura");
    need(debt.id > 0, "id");
    need(debt.time.isValid(), "momento");
    need(debt.process > 0, "proceso");
    need(!debt.host.isEmpty(), "equipo");
    if (wrong.isEmpty())
        return {};
    return Texts::missingOrWrong(wrong);
}

} // namespace

SaveJournal::NotRecorded::NotRecorded(const QString& folder, DurableFile::Failure failure)
    : std::runtime_error(Texts::journalNotWritten(folder, failure).toStdString()), cause_(failure)
{
}

SaveJournal::SaveJournal()
    : SaveJournal(g_folderOverride.isEmpty() ? QString::fromStdString(StateFolder::path()) : g_folderOverride)
{
}

SaveJournal::SaveJournal(const QString& folder) : folder_(folder) {}

void SaveJournal::setFolderForTesting(const QString& folder)
{
    g_folderOverride = folder;
}

QString SaveJournal::historyPath() const
{
    return QDir(folder_).filePath(QLatin1String(kHistory));
}

QString SaveJournal::pendingFolder() const
{
    return QDir(folder_).filePath(QLatin1String(kPending));
}

bool SaveJournal::appendHistory(const QString& line) const
{
    return DurableFile::append(local(historyPath()), (line + QStringLiteral("\r\n")).toUtf8().toStdString());
}

SaveJournal::Debt SaveJournal::owe(const Change& change)
{
    static std::atomic<int> counter{0};
    Debt debt;
    debt.database = change.database;
    debt.base = change.base;
    debt.user = change.user;
    debt.invoice = change.invoice;
    debt.id = change.id;
    debt.time = QDateTime::currentDateTime();
    debt.process = RunningProcess::currentId();
    debt.host = QString::fromStdString(RunningProcess::hostName());
    debt.name = debt.time.toString(QStringLiteral("yyyyMMdd-HHmmsszzz")) + QLatin1Char('-')
        + QString::number(debt.process) + QLatin1Char('-') + QString::number(++counter);

    const QString line = Texts::historyLine(
        stamp(debt.time), debt.name,
        Texts::historyChange(oneLine(change.database), oneLine(change.user), oneLine(change.invoice), change.id,
                             change.oldDueDate, change.newDueDate, change.oldSalesperson, change.newSalesperson));
    // Held from before its name appears: no other run's connection can
    // take it for a dead run's while this one is between its switches.
    // Folders an older version made readable by others become private.
    const bool recorded = !folder_.isEmpty() && DurableFile::makeFolder(local(pendingFolder()))
        && DurableFile::keepPrivate(local(folder_)) && DurableFile::keepPrivate(local(pendingFolder()))
        && appendHistory(line)
        && (debt.hold = HeldFile::write(local(QDir(pendingFolder()).filePath(debt.name + QLatin1String(kSuffix))),
                                        debtText(debt).toStdString()));
    if (!recorded)
        throw NotRecorded(folder_, folder_.isEmpty() ? DurableFile::Failure::Other : DurableFile::lastFailure());
    return debt;
}

void SaveJournal::note(const Debt& debt, const QString& outcome)
{
    appendHistory(Texts::historyLine(stamp(QDateTime::currentDateTime()), debt.name, outcome));
}

bool SaveJournal::settle(const Debt& debt, const QString& outcome)
{
    note(debt, outcome);
    // The mark of a record mended by hand after it was logged goes with it.
    DurableFile::remove(local(QDir(pendingFolder()).filePath(debt.name + QLatin1String(kNotADebt))));
    // Removed while still held, so that no one takes it meanwhile.
    if (debt.hold)
        return debt.hold->remove();
    return DurableFile::remove(local(QDir(pendingFolder()).filePath(debt.name + QLatin1String(kSuffix))));
}

void SaveJournal::setAside(const QString& name, const QString& why) const
{
    // Logged once: the mark beside the record keeps later connections
    // quiet about it.
    const QString mark = QDir(pendingFolder()).filePath(name + QLatin1String(kNotADebt));
    if (QFileInfo::exists(mark))
        return;
    const QString line = Texts::notADebt(
        QDir::toNativeSeparators(QDir(pendingFolder()).filePath(name + QLatin1String(kSuffix))), why);
    ErrorLog::append(line);
    // Held while it is written, as a debt is: a run that dies before the
    // rename leaves a temporary file that the next connection knows for a
    // leftover.
    HeldFile::write(local(mark), (line + QStringLiteral("\r\n")).toUtf8().toStdString());
}

void SaveJournal::removeLeftovers(const std::vector<std::string>& names) const
{
    for (const std::string& file : names) {
        const QString name = QString::fromStdString(file);
        if (!name.endsWith(QLatin1String(kTemporary)))
            continue;
        const QString written = name.chopped(static_cast<qsizetype>(qstrlen(kTemporary)));
        if (!written.endsWith(QLatin1String(kSuffix)) && !written.endsWith(QLatin1String(kNotADebt)))
            continue;
        // Its writer holds it from its making to its rename: one that
        // someone holds is being written, and stays.
        if (const std::unique_ptr<HeldFile> left = HeldFile::take(local(QDir(pendingFolder()).filePath(name))))
            left->remove();
    }
}

bool SaveJournal::Debt::of(const QString& path, const QString& server) const
{
    return database == path || (!base.isEmpty() && base == server);
}

std::vector<SaveJournal::Debt> SaveJournal::debtsFor(const QString& database, const QString& base) const
{
    std::vector<Debt> debts;
    if (folder_.isEmpty())
        return debts;
    const std::vector<std::string> names = DurableFile::list(local(pendingFolder()));
    removeLeftovers(names);
    for (const std::string& file : names) {
        const QString name = QString::fromStdString(file);
        if (!name.endsWith(QLatin1String(kSuffix)))
            continue;
        // One that a run holds is that run's to pay: its save may be in
        // flight. The lock, not the number of the process that wrote it,
        // tells: a number outlives its process.
        std::shared_ptr<HeldFile> hold = HeldFile::take(local(QDir(pendingFolder()).filePath(name)));
        if (!hold)
            continue;
        Debt debt;
        debt.name = name.chopped(static_cast<qsizetype>(qstrlen(kSuffix)));
        if (const QString wrong = readDebt(hold->read(), debt); !wrong.isEmpty()) {
            setAside(debt.name, wrong);
            continue;
        }
        if (!debt.of(database, base))
            continue;
        debt.hold = std::move(hold);
        debts.push_back(debt);
    }
    std::sort(debts.begin(), debts.end(), [](const Debt& a, const Debt& b) { return a.name < b.name; });
    return debts;
}
