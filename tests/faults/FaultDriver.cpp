/*
 * Injects one fault at a time (a link cut or silenced, a program killed or stopped, a server
 * restarted, a row held) into a save or a lookup of the job program, which reaches a private
 * Firebird server through a relay, and judges what is left. The constructor sets up server,
 * company and relay; measureSave() then runs a save without a fault to learn its round trips and
 * which one answers S1, and faults() and the run functions place their faults by those two
 * numbers, so it has to come first. runJob() makes a fresh invoice, hands over to runSave(),
 * runLookup(), runOwnerDebt() or runPause(), and turns the Outcome into one line. These end in
 * check(), which reads trigger and debts, starts the program again on the same state folder and
 * compares the invoice with its state before. The relay calls its gates on its own thread, so what
 * they share with the driver is atomic or goes through GateHandOver.
 */
#include "FaultDriver.h"

#include "JobInstallation.h"
#include "JobProcess.h"
#include "RttProxy.h"
#include "ShownInvoice.h"

#include <SaveJournal.h>
#include <TriggerSwitch.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <stdexcept>

#ifndef MF_SOURCE_DIR
#error "MF_SOURCE_DIR must name the project's source folder"
#endif
#ifndef MF_FAULT_JOB
#error "MF_FAULT_JOB must name the job program"
#endif

namespace {

const QString kCompany = QStringLiteral("FALLOS");

// One millisecond each way: a request the client writes in two pieces then
// reaches the relay whole, so each of the save's round trips counts once.
constexpr std::chrono::microseconds kOneWay{1000};

// True for an empty list as well, so written() would judge an invoice without ledger movements by
// its own row alone. addInvoice() makes two movements for each invoice, which keeps the ledger
// part of that test meaningful.
bool allAre(const std::vector<QDate>& dates, const QDate& date)
{
    return std::all_of(dates.begin(), dates.end(), [&](const QDate& d) { return d == date; });
}

// Used for the text of a half write. An invalid QDate, which a null column reads as, is spelled
// NULL, so that it does not vanish between the spaces.
QString dates(const std::vector<QDate>& list)
{
    QStringList shown;
    for (const QDate& d : list)
        shown << (d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("NULL"));
    return shown.join(QLatin1Char(' '));
}

// Work done from the relay's gate by the driver's own thread (the one that
// runs the scripts and the programs: a server stopped, another program
// run), while the gate holds the request back.
class GateHandOver {
public:
    // On the relay's thread: asks for the work and waits for it.
    bool requestAndWait()
    {
        // The wait gives the mutex up while it sleeps, so requested() and done() can take it from
        // the driver's thread. Testing done_ as the condition means that a done() that comes
        // before the wait is not lost. After 60 s the relay's thread goes on with false, so a
        // driver that does not serve the request cannot block the relay for good.
        std::unique_lock lock(mutex_);
        requested_ = true;
        return doneCondition_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; });
    }
    bool requested()
    {
        std::lock_guard lock(mutex_);
        // True only between the request and its done(), and false from then on. A caller that
        // polls this from a loop therefore does the work once, and one object serves one
        // hand-over.
        return requested_ && !done_;
    }
    void done()
    {
        {
            // The inner block releases the mutex before the notify, so that the relay's thread
            // does not wake up only to wait for the lock again.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        doneCondition_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable doneCondition_;
    bool requested_ = false;
    bool done_ = false;
};

// What a plain login puts up in MODFACTURA_GRABANDO: another program's
// text, without a deadline, and a save's very form, made as the program
// makes it, with a deadline far ahead.
const QString kLookAlikeNoDeadline = QStringLiteral("otra/1");
const QString kLookAlikeFarDeadline = TriggerSwitch::announcement(QStringLiteral("otra/1"),
                                                                  QDateTime(QDate(2999, 1, 1), QTime(0, 0)));

// The owner of the fault company's tables.
const QString kTablesOwner = QStringLiteral("DUENO");

// A password drawn at random, letters and digits.
QString randomPassword()
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString password;
    // sizeof counts the 26 + 26 + 10 characters and the closing null, 63 in total. Less 1 it gives
    // bounded(62), whose results run from 0 to 61, so the null is never drawn.
    for (int i = 0; i < 20; ++i)
        password += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(static_cast<int>(sizeof kAlphabet - 1))]);
    return password;
}

// What the job's window showed after its lookup ("" when it printed no
// such line: the lookup never answered).
QString shownBy(const JobProcess& job)
{
    const QString prefix = QStringLiteral("shown: ");
    // Searched from the last line back, so that the latest lookup counts when the program printed
    // several. The index is signed: with no lines it starts at -1 and the loop does not run.
    for (qsizetype i = job.lines().size() - 1; i >= 0; --i)
        if (job.lines()[i].startsWith(prefix))
            return job.lines()[i].mid(prefix.size());
    return {};
}

// How the box begins of a connection that found the trigger off with only
// dead saves' announcements up.
const QString kTriggerWasOff = QStringLiteral("El disparador FACTURAS_AU de esta compañía estaba inactivo");

// Rewrites, in place, the proceso= line of the one debt recorded under
// STATEHOME to PID, and says what it did; throws when there is no such
// debt to rewrite.
QString debtOfProcess(const QString& stateHome, qint64 pid)
{
    // The journal lies in the modfactura folder under the state home, the same path that
    // debtsRecorded() builds. Exactly one debt is demanded, since with two it would be open which
    // one the next start is tested on.
    const QDir pending(SaveJournal(stateHome + QStringLiteral("/modfactura")).pendingFolder());
    const QStringList names = pending.entryList({QStringLiteral("*.txt")}, QDir::Files);
    if (names.size() != 1)
        throw std::runtime_error(QStringLiteral("%1 debts recorded after the kill, not one").arg(names.size()).toStdString());
    QFile file(pending.filePath(names[0]));
    if (!file.open(QIODevice::ReadWrite))
        throw std::runtime_error("cannot rewrite the debt " + file.fileName().toStdString());
    // split and join on the same character give the text back byte for byte, with a last newline
    // kept as an empty last piece. Only the matching line differs afterwards.
    QList<QByteArray> lines = file.readAll().split('\n');
    const QByteArray key = "proceso=";
    qsizetype found = 0;
    for (QByteArray& line : lines)
        if (line.startsWith(key)) {
            line = key + QByteArray::number(pid);
            ++found;
        }
    if (found != 1)
        throw std::runtime_error("the debt " + names[0].toStdString() + " has no one proceso= line to rewrite");
    const QByteArray text = lines.join('\n');
    // The new number may be shorter than the old one. With 12345 replaced by 999 the text shrinks
    // by two bytes, and without the resize the last two bytes of the old text would stay behind
    // the new end.
    if (!file.seek(0) || file.write(text) != text.size() || !file.resize(text.size()) || !file.flush())
        throw std::runtime_error("cannot rewrite the debt " + file.fileName().toStdString());
    file.close();
    // Read back: the line holds the number of a process that runs.
    if (!file.open(QIODevice::ReadOnly) || !file.readAll().split('\n').contains(key + QByteArray::number(pid))
        || ::kill(static_cast<pid_t>(pid), 0) != 0)
        throw std::runtime_error("the debt " + names[0].toStdString() + " does not name a live process");
    return QStringLiteral("debt %1: proceso=%2, a live process").arg(names[0]).arg(pid);
}

// A job that never reached the moment its fault waits for: nothing was
// injected.
[[noreturn]] void notInjected(JobProcess& job, const QString& why)
{
    // The kill comes first so that the wait of at most 10 s has an end to see and end() can tell
    // how the program went. The exception reaches run(), which counts the fault as not injected
    // and goes on with the next.
    job.kill();
    job.waitForEnd(10000);
    throw std::runtime_error(
        (why + QStringLiteral(": ") + job.lines().join(QStringLiteral(" | ")) + QStringLiteral(" | ") + job.end())
            .toStdString());
}

// One decimal, rounded: 1234 ms reads "1.2 s". Comparisons are made on the milliseconds, not on
// this text.
QString seconds(qint64 ms)
{
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

} // namespace

// One fault's invoice and machine.
struct FaultDriver::Run {
    int id = 0;
    // Read right after addInvoice(), before any program touches the invoice. written() needs it to
    // tell "unchanged" from a half write, and the trigger counts as run when the audit rows exceed
    // the number held here.
    InvoiceState before;
    // What the save is asked to write. newRun() picks a date and a salesperson that both differ
    // from those of addInvoice().
    QDate due;
    int salesperson = 0;
    // Stands for one machine: the journal of debts lives under it. A later start with the same
    // folder finds the debts of the earlier program, and another folder plays another machine.
    QString stateHome;
    QString log;
    QString entry;
    // Equal to entry except for OtherEntry, where runJob() sets it to the server's own port.
    QString nextEntry; // the next start's
    QProcessEnvironment env;
    QString number() const { return QString::number(id); }
};

// A new Kind has to be entered here by hand, and in kindName() and describe(). Elsewhere it is
// taken silently: answerBoundMs() gives it the default bound, faults() one fault at round trip 0,
// and runJob() sends it to runSave(), which arms nothing for a kind it does not know.
const std::vector<FaultDriver::Kind>& FaultDriver::allKinds()
{
    static const std::vector<Kind> kinds{Kind::LinkCut,       Kind::Killed,        Kind::ServerRestart,
                                         Kind::InvoiceHeld,   Kind::LedgerHeld,    Kind::Silent,
                                         Kind::SilentEditing, Kind::SilentLookup,  Kind::RestartLookup,
                                         Kind::DeadMachineSave, Kind::DeadMachineConnect, Kind::LivePidDebt,
                                         Kind::OtherEntry,    Kind::LookAlikeSave, Kind::LookAlikeDebt,
                                         Kind::LookAlikeActive, Kind::OwnerDebt, Kind::SlowServer,
                                         Kind::Pause, Kind::RestartWorking};
    return kinds;
}

// There is no default label, so that a compiler that checks switches over enums can point out a
// kind without a name. The empty string after the switch is for a value outside the enum.
QString FaultDriver::kindName(Kind kind)
{
    switch (kind) {
    case Kind::LinkCut:
        return QStringLiteral("cut");
    case Kind::Killed:
        return QStringLiteral("kill");
    case Kind::ServerRestart:
        return QStringLiteral("restart");
    case Kind::InvoiceHeld:
        return QStringLiteral("invoice-held");
    case Kind::LedgerHeld:
        return QStringLiteral("ledger-held");
    case Kind::Silent:
        return QStringLiteral("silent");
    case Kind::SilentEditing:
        return QStringLiteral("silent-editing");
    case Kind::SilentLookup:
        return QStringLiteral("silent-lookup");
    case Kind::RestartLookup:
        return QStringLiteral("restart-lookup");
    case Kind::DeadMachineSave:
        return QStringLiteral("dead-machine-save");
    case Kind::DeadMachineConnect:
        return QStringLiteral("dead-machine-connect");
    case Kind::LivePidDebt:
        return QStringLiteral("live-pid-debt");
    case Kind::OtherEntry:
        return QStringLiteral("other-entry");
    case Kind::LookAlikeSave:
        return QStringLiteral("look-alike-save");
    case Kind::LookAlikeDebt:
        return QStringLiteral("look-alike-debt");
    case Kind::LookAlikeActive:
        return QStringLiteral("look-alike-active");
    case Kind::OwnerDebt:
        return QStringLiteral("owner-debt");
    case Kind::SlowServer:
        return QStringLiteral("slow-server");
    case Kind::Pause:
        return QStringLiteral("pause");
    case Kind::RestartWorking:
        return QStringLiteral("restart-working");
    }
    return {};
}

// Sends the fault to runLookup() instead of a save. Nothing is written then, so such a fault
// should end with "both unchanged".
bool FaultDriver::bitesLookup(Kind kind)
{
    return kind == Kind::SilentLookup || kind == Kind::RestartLookup;
}

// The two kinds whose program is killed while its link goes silent instead of closing. They belong
// to killsAfterS1() too, so runSave() kills them by the same gate and then calls anotherMachine()
// before the next start.
bool FaultDriver::deadMachine(Kind kind)
{
    return kind == Kind::DeadMachineSave || kind == Kind::DeadMachineConnect;
}

// The kinds that runSave() kills at the first request after S1, with the trigger off and a debt
// recorded; it throws when no debt is found. OwnerDebt and Pause also strike around S1 but are not
// listed, because each has its own run function with its own gate.
bool FaultDriver::killsAfterS1(Kind kind)
{
    return deadMachine(kind) || kind == Kind::LivePidDebt || kind == Kind::OtherEntry || kind == Kind::LookAlikeDebt
           || kind == Kind::LookAlikeActive;
}

// runJob() keeps a plain login's attachment with the value up for the whole of these faults.
// LookAlikeSave is the one that is not in killsAfterS1(): its save runs undisturbed beside the
// look-alike.
bool FaultDriver::lookAlike(Kind kind)
{
    return kind == Kind::LookAlikeSave || kind == Kind::LookAlikeDebt || kind == Kind::LookAlikeActive;
}

// The order matters to faults(): with oncePerKind set it takes only the first value, the one
// without a deadline.
const QStringList& FaultDriver::lookAlikeValues()
{
    static const QStringList values{kLookAlikeNoDeadline, kLookAlikeFarDeadline};
    return values;
}

// Takes in one injected fault. faults and notInjected are left alone, because run() counts those
// itself, also when there is no Outcome. Debts are added by their number, the rest as 0 or 1: a
// fault that leaves three debts adds 3 to debtsLeft.
void FaultDriver::Totals::count(const Outcome& o)
{
    triggersLeftOff += o.anyTriggerLeftOff() ? 1 : 0;
    halfWrites += o.anyHalfWrite() ? 1 : 0;
    debtsLeft += o.allDebtsLeft();
    answeredLate += o.answeredLate ? 1 : 0;
    wrongLookups += o.wrongLookup ? 1 : 0;
    othersRefused += o.otherSaveRefused ? 1 : 0;
    triggerRuns += o.otherWriteRanTrigger ? 1 : 0;
    debtsPaidWithoutRank += o.debtPaidWithoutRank ? 1 : 0;
    slowNotWritten += o.slowNotWritten ? 1 : 0;
    liveSavesOverridden += o.liveSaveOverridden ? 1 : 0;
    savesRanTrigger += o.saveRanTrigger ? 1 : 0;
}

// Unlike count(), this adds faults and notInjected as well, since the other totals come from a
// finished run. A new counter needs its line here, or it is lost when runs are summed.
void FaultDriver::Totals::add(const Totals& other)
{
    faults += other.faults;
    triggersLeftOff += other.triggersLeftOff;
    halfWrites += other.halfWrites;
    debtsLeft += other.debtsLeft;
    answeredLate += other.answeredLate;
    wrongLookups += other.wrongLookups;
    othersRefused += other.othersRefused;
    triggerRuns += other.triggerRuns;
    debtsPaidWithoutRank += other.debtsPaidWithoutRank;
    slowNotWritten += other.slowNotWritten;
    liveSavesOverridden += other.liveSavesOverridden;
    savesRanTrigger += other.savesRanTrigger;
    notInjected += other.notInjected;
}

// The first two counts are printed even at zero; the others appear in brackets only when they are
// above zero, so a good run has a short line.
QString FaultDriver::Totals::answersLine() const
{
    QString text =
        QStringLiteral("the operator: %1 answered late, %2 lookups not showing the invoice as the database holds it")
            .arg(answeredLate)
            .arg(wrongLookups);
    QStringList also;
    if (othersRefused > 0)
        also << QStringLiteral("%1 saves refused on another machine").arg(othersRefused);
    if (triggerRuns > 0)
        also << QStringLiteral("%1 saves on another machine ran the trigger").arg(triggerRuns);
    if (debtsPaidWithoutRank > 0)
        also << QStringLiteral("%1 debts paid by a login that may not switch the trigger off").arg(debtsPaidWithoutRank);
    if (slowNotWritten > 0)
        also << QStringLiteral("%1 saves on a slow server not written").arg(slowNotWritten);
    if (savesRanTrigger > 0)
        also << QStringLiteral("%1 slow or paused saves that ran the trigger").arg(savesRanTrigger);
    if (liveSavesOverridden > 0)
        also << QStringLiteral("%1 triggers switched on under a paused save still alive").arg(liveSavesOverridden);
    if (!also.isEmpty())
        text += QStringLiteral(" (") + also.join(QStringLiteral(", ")) + QStringLiteral(")");
    return text;
}

// The first number counts the faults tried, those in the brackets included: 40 faults of which 2
// failed to inject read "40 faults injected: ... (2 not injected ...)", and the other counts then
// rest on 38 outcomes.
QString FaultDriver::Totals::line() const
{
    QString text = QStringLiteral("%1 faults injected: %2 triggers left off, %3 half writes, %4 debts left")
                       .arg(faults)
                       .arg(triggersLeftOff)
                       .arg(halfWrites)
                       .arg(debtsLeft);
    if (notInjected > 0)
        text += QStringLiteral(" (%1 not injected: the program failed before the fault)").arg(notInjected);
    return text;
}

// The source folder and the job program are fixed when the driver is built, through the two macros
// demanded at the top. The other settings keep the defaults of Setup, for the caller to change
// before the constructor checks them.
FaultDriver::Setup FaultDriver::Setup::forThisBuild(const QString& workDir)
{
    Setup setup;
    setup.sourceDir = QStringLiteral(MF_SOURCE_DIR);
    setup.jobProgram = QStringLiteral(MF_FAULT_JOB);
    setup.workDir = workDir;
    return setup;
}

FaultDriver::FaultDriver(Setup setup) : setup_(std::move(setup))
{
    // A lock wait that outlasted the request's bound would read as a lost
    // connection, not as another's lock.
    if (setup_.lockTimeout >= setup_.requestTimeout)
        throw std::invalid_argument("the lock timeout must be below the request timeout");
    // Absolute: a relative XDG_STATE_HOME is ignored, as the XDG rules say.
    setup_.workDir = QDir(setup_.workDir).absolutePath();
    const QDir work(setup_.workDir);
    QDir().mkpath(work.path());
    const QString script = setup_.sourceDir + QStringLiteral("/scripts/fbserver");
    // Only names the server's script and folder. It is made before the old folders are removed
    // because it is also the means to stop a server left running there, which could still have the
    // old company's database open.
    server_ = std::make_unique<PrivateServer>(script, work.filePath(QStringLiteral("server")));
    // A run that was stopped halfway may have left its server up.
    server_->stop();
    // Folders of an earlier run would mislead this one: invoice numbers, and with them the fault-N
    // names, are used again, and an old state folder would bring its debts along.
    for (const QString& left : work.entryList({QStringLiteral("fault-*"), QStringLiteral("company")}, QDir::Dirs))
        QDir(work.filePath(left)).removeRecursively();
    // Started only now that the old company's folder is gone, and before the company is made,
    // which needs a server that runs.
    server_->start();
    // The tables belong to a user of their own, so that the owner of
    // FACTURAS is neither SYSDBA, an administrator nor the database's owner.
    tablesOwner_ = {kTablesOwner, randomPassword()};
    company_ = std::make_unique<FaultCompany>(*server_, setup_.sourceDir, work.filePath(QStringLiteral("company")),
                                              kCompany, tablesOwner_, setup_.salespersons);
    // The faults about rank mean something only with these two owners apart. Were FACTURAS to
    // belong to SYSDBA, the owner's start in runOwnerDebt() would have the rank whose lack is
    // being tested.
    if (company_->tableOwner() != kTablesOwner || company_->databaseOwner() != QLatin1String("SYSDBA"))
        throw std::runtime_error(QStringLiteral("the company's FACTURAS belongs to %1 and the database to %2")
                                     .arg(company_->tableOwner(), company_->databaseOwner())
                                     .toStdString());
    // The relay forwards to the server's port, and the company's entry for the programs is built
    // from the relay's port, so server, relay and installation have to come in this order.
    // FaultCompany itself connects straight to the server, so its questions add nothing to the
    // relay's counts of round trips.
    relay_ = std::make_unique<RttProxy>("127.0.0.1", server_->settings().port, kOneWay, std::chrono::hours(24));

    // The machine's installation: the registry names the work folder, whose
    // server list offers the relay's entry, as an installed suite's would.
    JobInstallation(setup_.workDir).install(company_->entry(relay_->port()));
}

FaultDriver::~FaultDriver()
{
    // The relay goes before the server it forwards to. The stop may throw, and an exception that
    // left a destructor would end the process, so it is only reported.
    relay_.reset();
    try {
        server_->stop();
    } catch (const std::exception& e) {
        say(QString::fromUtf8(e.what()));
    }
}

void FaultDriver::say(const QString& line) const
{
    // The print function is optional; without one the lines are dropped and the results are still
    // returned.
    if (setup_.print)
        setup_.print(line);
}

// A folder that does not exist lists as empty and gives 0, which is what a program that recorded
// no debt leaves.
int FaultDriver::debtsRecorded(const QString& stateHome)
{
    // Every file there, whatever its company or its process: the driver's
    // programs have all ended by now.
    const SaveJournal journal(stateHome + QStringLiteral("/modfactura"));
    return static_cast<int>(QDir(journal.pendingFolder()).entryList(QDir::Files | QDir::Hidden).size());
}

QProcessEnvironment FaultDriver::jobEnvironment(const QString& stateHome,
                                               const std::optional<FaultCompany::Login>& login) const
{
    QProcessEnvironment env =
        JobInstallation(setup_.workDir)
            .environment(stateHome, {setup_.lockTimeout, setup_.connectTimeout, setup_.requestTimeout},
                         server_->settings());
    // Without a login the two variables stay unset. runOwnerDebt() uses both forms over one state
    // folder: the owner's login for the program that leaves the debt, none for the start that has
    // to pay it.
    if (login) {
        env.insert(QStringLiteral("MF_FAULT_USER"), login->user);
        env.insert(QStringLiteral("MF_FAULT_PASSWORD"), login->password);
    }
    return env;
}

void FaultDriver::measureSave()
{
    // Runs with a null fault and measuring set, which makes runSave() fill saveRoundTrips_ and
    // s1RoundTrip_. Both are worthless if the save did not write or left something behind, and
    // s1RoundTrip_ stays at -1 when the trigger was not seen off, so any of these stops the run
    // before a fault is placed by them.
    const Outcome o = runJob(nullptr, true);
    if (!o.changed || o.triggerLeftOff || o.nextStartNeeded || o.debtsLeft > 0 || o.triggerRan || o.wrongLookup
        || s1RoundTrip_ < 0)
        throw std::runtime_error(("the save without a fault did not land cleanly: " + o.line + " | "
                                  + o.details.join(QStringLiteral(" | ")))
                                     .toStdString());
}

int FaultDriver::deadSaveSeconds() const
{
    // The program's own rule: the deadline its S1 announces.
    return TriggerSwitch::deadlineSeconds(setup_.requestTimeout, setup_.lockTimeout, setup_.connectTimeout);
}

// How long the program waits before it looks into a silent link, taken as the request timeout.
// answerBoundMs() and runPause() add it to their bounds, so a change here moves what counts as a
// late answer.
int FaultDriver::watchInterval() const
{
    return setup_.requestTimeout;
}

qint64 FaultDriver::answerBoundMs(const Fault& fault) const
{
    // The time the operator may wait, from the moment check() names. With a request timeout of 10
    // s and a connect timeout of 5 s, a silent lookup has (10 + 5 + 3) * 1000 = 18000 ms. The
    // delay of a slow server and the length of a pause are added to their bounds, because the
    // program cannot answer before they are over.
    switch (fault.kind) {
    case Kind::SilentLookup:
        return (watchInterval() + setup_.connectTimeout + 3) * 1000LL;
    case Kind::SlowServer:
        return slowLedgerMs() + setup_.answerMargin * 1000LL;
    case Kind::Pause:
        return (fault.seconds + watchInterval() + setup_.answerMargin) * 1000LL;
    default:
        return (setup_.requestTimeout + setup_.answerMargin) * 1000LL;
    }
}

std::vector<FaultDriver::Fault> FaultDriver::faults(const std::vector<Kind>& kinds) const
{
    // The order of the branches matters. The two oncePerKind cases come before the full lists, and
    // lookAlike() before killsAfterS1(), because LookAlikeDebt and LookAlikeActive satisfy both
    // and would lose their value in the later branch.
    std::vector<Fault> list;
    for (Kind kind : kinds) {
        // One round trip past S1, but no later than the last request there is. With S1 after trip
        // 4 of 9 it gives min(5, 8) = 5; with S1 after trip 8 of 9 it gives min(9, 8) = 8, since a
        // fault placed at 9 would wait for a request that does not come.
        if (setup_.oncePerKind && (kind == Kind::LinkCut || kind == Kind::Killed || kind == Kind::Silent)) {
            // In the unit, the trigger off: what the save holds longest.
            list.push_back({kind, std::min(s1RoundTrip_ + 1, saveRoundTrips_ - 1), {}});
        } else if (setup_.oncePerKind && (lookAlike(kind) || kind == Kind::Pause)) {
            list.push_back(kind == Kind::Pause ? Fault{kind, s1RoundTrip_, {}, 10}
                                               : Fault{kind, killsAfterS1(kind) ? s1RoundTrip_ : 0,
                                                       lookAlikeValues().front()});
        } else if (kind == Kind::LinkCut || kind == Kind::Killed || kind == Kind::Silent) {
            // Trip k means that k answers have come and the next request is on its way, so k runs
            // from 0, before the first request is served, to saveRoundTrips_ - 1. A save of 9
            // round trips gives nine faults for the kind.
            for (long long k = 0; k < saveRoundTrips_; ++k)
                list.push_back({kind, k, {}});
        } else if (lookAlike(kind)) {
            for (const QString& value : lookAlikeValues())
                list.push_back({kind, killsAfterS1(kind) ? s1RoundTrip_ : 0, value});
        } else if (killsAfterS1(kind)) {
            list.push_back({kind, s1RoundTrip_, {}});
        } else if (kind == Kind::Pause) {
            // Well inside its deadline, and past it.
            list.push_back({kind, s1RoundTrip_, {}, deadSaveSeconds() / 2});
            // With a deadline of 30 s the two pauses are 15 s and 35 s. runPause() compares them
            // with the same deadline to decide whether the other machines must leave the trigger
            // alone or switch it on.
            list.push_back({kind, s1RoundTrip_, {}, deadSaveSeconds() + 5});
        } else if (kind == Kind::OwnerDebt) {
            // The owner's save dies as its S1 goes out.
            list.push_back({kind, s1RoundTrip_ - 1, {}});
        } else {
            // The kinds left here do not read k: they strike before F2, hold a row, slow the
            // server, or take s1RoundTrip_ directly, as the two restarts during a save do.
            list.push_back({kind, 0, {}});
        }
    }
    return list;
}

// The start of the fault's line, and of the message when it could not be injected. It prints the
// measured numbers, so it makes sense only after measureSave().
QString FaultDriver::describe(const Fault& fault) const
{
    switch (fault.kind) {
    case Kind::LinkCut:
        return QStringLiteral("link cut after round trip %1 of %2").arg(fault.k).arg(saveRoundTrips_);
    case Kind::Killed:
        return QStringLiteral("program killed after round trip %1 of %2").arg(fault.k).arg(saveRoundTrips_);
    case Kind::ServerRestart:
        return QStringLiteral("server stopped after S1 (round trip %1), back %2 s later")
            .arg(s1RoundTrip_)
            .arg(setup_.restartPause);
    case Kind::InvoiceHeld:
        return QStringLiteral("invoice row held by another attachment");
    case Kind::LedgerHeld:
        return QStringLiteral("ledger row held by another attachment");
    case Kind::Silent:
        return QStringLiteral("link silent after round trip %1 of %2").arg(fault.k).arg(saveRoundTrips_);
    case Kind::SilentEditing:
        return QStringLiteral("link silent while the invoice is edited, before F2");
    case Kind::SilentLookup:
        return QStringLiteral("link silent before a lookup");
    case Kind::RestartLookup:
        return QStringLiteral("server stopped before a lookup, back %1 s later").arg(setup_.restartPause);
    case Kind::DeadMachineSave:
        return QStringLiteral("machine dead after S1 (round trip %1), another machine's save after its deadline")
            .arg(fault.k);
    case Kind::DeadMachineConnect:
        return QStringLiteral("machine dead after S1 (round trip %1), another machine's connection after its deadline")
            .arg(fault.k);
    case Kind::LivePidDebt:
        return QStringLiteral("program killed after S1 (round trip %1), its debt naming a live process").arg(fault.k);
    case Kind::OtherEntry:
        return QStringLiteral("program killed after S1 (round trip %1), the next start through another server entry")
            .arg(fault.k);
    case Kind::LookAlikeSave:
        return QStringLiteral("a plain login holding MODFACTURA_GRABANDO = '%1' during a save").arg(fault.lookAlike);
    case Kind::LookAlikeDebt:
        return QStringLiteral("program killed after S1 (round trip %1), its debt paid at the next start while a plain "
                              "login holds MODFACTURA_GRABANDO = '%2'")
            .arg(fault.k)
            .arg(fault.lookAlike);
    case Kind::LookAlikeActive:
        return QStringLiteral("program killed after S1 (round trip %1), the trigger switched on by hand, its debt paid "
                              "at the next start while a plain login holds MODFACTURA_GRABANDO = '%2'")
            .arg(fault.k)
            .arg(fault.lookAlike);
    // faults() gives this kind k = s1RoundTrip_ - 1, the answers received before S1 goes out. The
    // 1 added below prints the number of S1's own round trip: with S1 as trip 4, k is 3 and the
    // text says 4.
    case Kind::OwnerDebt:
        return QStringLiteral("the owner of FACTURAS (%1), its save killed at S1 (round trip %2), starts with its debt "
                              "while another operator's save waits between S1 and its unit")
            .arg(kTablesOwner)
            .arg(fault.k + 1);
    case Kind::SlowServer:
        return QStringLiteral("the ledger's update %1 s slow on the server (twice the watch's %2 s)")
            .arg(slowLedgerMs() / 1000)
            .arg(watchInterval());
    case Kind::Pause:
        return QStringLiteral("program stopped after S1 (round trip %1) for %2 s (its deadline: %3 s), another "
                              "machine's save and another's connection meanwhile")
            .arg(fault.k)
            .arg(fault.seconds)
            .arg(deadSaveSeconds());
    case Kind::RestartWorking:
        return QStringLiteral("server stopped while the save's unit waits on a held ledger row, back %1 s later, "
                              "the window open %2 s after the save")
            .arg(setup_.restartPause)
            .arg(setup_.stayOpen);
    }
    return {};
}

// Needs an earlier measureSave(): the gates in runSave(), runOwnerDebt() and runPause() count from
// the S1 it found. An exception means that the fault did not take place as intended, not that the
// program failed it.
FaultDriver::Outcome FaultDriver::inject(const Fault& fault)
{
    return runJob(&fault, false);
}

FaultDriver::Totals FaultDriver::run(const std::vector<Kind>& kinds, bool printTotals)
{
    if (longList())
        say(QStringLiteral("with %1 active salespersons, the window's list partly read:").arg(setup_.salespersons));
    // Outside the try below on purpose of order: a save that fails without any fault ends the
    // whole run, because the positions of the faults would rest on it.
    measureSave();
    say(QStringLiteral("the save: %1 round trips from F2 to the program's end, S1 answered after round trip %2")
            .arg(saveRoundTrips_)
            .arg(s1RoundTrip_));
    Totals totals;
    for (const Fault& fault : faults(kinds)) {
        // Counted before the attempt, so that a fault that throws is part of the total and shows
        // up again in notInjected.
        ++totals.faults;
        try {
            const Outcome o = inject(fault);
            totals.count(o);
            say(o.line);
            // The details hold the programs' own output. They are printed for a failed fault, or
            // for each one when the variable is 1.
            if (o.failed() || qEnvironmentVariable("MF_FAULTS_VERBOSE") == QLatin1String("1"))
                for (const QString& d : o.details)
                    say(QStringLiteral("    ") + d);
        } catch (const std::exception& e) {
            ++totals.notInjected;
            say(describe(fault) + QStringLiteral(": NOT INJECTED: ") + QString::fromUtf8(e.what()));
        }
    }
    // The totals are returned either way, so a caller with several runs can leave the printing out
    // and join them with Totals::add().
    if (printTotals) {
        say(totals.answersLine());
        say(totals.line());
    }
    return totals;
}

QStringList FaultDriver::saveArguments(const Run& run)
{
    // The job program reads these by position, with the log last. otherMachineJob() builds the
    // same list on its own, so a change of order has to be made there too.
    return {QStringLiteral("job"), run.entry, kCompany, QStringLiteral("FL"), run.number(),
            run.due.toString(Qt::ISODate), QString::number(run.salesperson), run.log};
}

FaultDriver::Run FaultDriver::newRun(const QString& folder, const QString& entry)
{
    Run run;
    // Each run gets an invoice of its own, so rows still held or half written by one fault cannot
    // colour the next one's result.
    run.id = nextInvoice_++;
    company_->addInvoice(run.id);
    run.before = company_->state(run.id);
    // Invoice 5 gets 2013-01-06 and salesperson 2 + 5 % 4 = 3. The date is later than the
    // 2011-03-05 of addInvoice(), and the salesperson runs from 2 to 5, never the 1 it writes, so
    // a finished save changes both fields and written() can tell old from new. The company needs
    // at least five salespersons for this.
    run.due = QDate(2013, 1, 1).addDays(run.id);
    run.salesperson = 2 + run.id % 4;
    QDir().mkpath(folder);
    run.stateHome = folder + QStringLiteral("/state");
    run.log = folder + QStringLiteral("/ERRORES.TXT");
    run.entry = run.nextEntry = entry;
    run.env = jobEnvironment(run.stateHome);
    return run;
}

FaultDriver::Outcome FaultDriver::runJob(const Fault* fault, bool measuring)
{
    // nextInvoice_ is read for the folder's name before newRun() raises it, so folder fault-N
    // belongs to invoice N. The run functions rely on that when they build the same path from
    // run.id.
    Run run = newRun(setup_.workDir + QStringLiteral("/fault-%1").arg(nextInvoice_), company_->entry(relay_->port()));
    // The same server and database, spelled otherwise and reached straight.
    if (fault && fault->kind == Kind::OtherEntry)
        run.nextEntry = company_->entry(server_->settings().port, QStringLiteral("127.0.0.1"));

    // Whatever happens, the next fault meets no dead link of this one.
    const auto clear = qScopeGuard([this] { endDeadLinks(); });
    // Nor a trigger the fault before left off (counted there): each fault
    // starts from an active one.
    const bool foundOff = !company_->triggerActive();
    // Without this a trigger left off by one fault would be counted again for each fault after it,
    // and the measuring gate would take the first request for the one after S1.
    if (foundOff)
        company_->setTriggerActive(true);
    // Up from before the program starts until its next start has ended.
    std::unique_ptr<FaultCompany::Holder> lookAlikeHolder;
    // The server's ordinary user announces here, not SYSDBA: the company tells a save's
    // announcement from a look-alike by the rank of the login, not by the variable's text.
    if (fault && lookAlike(fault->kind))
        lookAlikeHolder =
            company_->announceAs({server_->settings().user, server_->settings().userPassword}, fault->lookAlike);
    // A slow server for this save only.
    const bool slow = fault && fault->kind == Kind::SlowServer;
    // The delay holds from the next transaction on, so it is set before the program starts. The
    // guard after it puts it back to 0 even when the run throws; the following faults would
    // otherwise all meet a slow server.
    if (slow)
        company_->setLedgerDelay(slowLedgerMs());
    const auto fast = qScopeGuard([this, slow] {
        if (slow)
            company_->setLedgerDelay(0);
    });
    Outcome o = fault && bitesLookup(fault->kind)        ? runLookup(run, *fault)
                : fault && fault->kind == Kind::OwnerDebt ? runOwnerDebt(run)
                : fault && fault->kind == Kind::Pause     ? runPause(run, *fault)
                                                          : runSave(run, fault, measuring);
    if (slow) {
        // A save that ended sooner than the delay met no slow server.
        if (o.changed && o.answeredAfter >= 0 && o.answeredAfter < slowLedgerMs())
            throw std::runtime_error(QStringLiteral("the save was written %1 after F2, sooner than the ledger's delay")
                                         .arg(seconds(o.answeredAfter))
                                         .toStdString());
        // On a server that is slow but answers, an unwritten invoice means that the program gave
        // up. It is a failure of its own, even when trigger and debts are in order.
        o.slowNotWritten = !o.changed;
    }
    // The trigger is off for these saves from S1 to S3 whatever the server's
    // speed or the program's pause: their own write must not run it.
    if (fault && (slow || fault->kind == Kind::Pause))
        o.saveRanTrigger = o.triggerRan;
    if (foundOff)
        o.details.prepend(QStringLiteral("the trigger was off before the fault, as the fault before left it: "
                                         "switched on by hand first"));
    if (lookAlikeHolder)
        o.details << QStringLiteral("%1 held MODFACTURA_GRABANDO = '%2' throughout")
                         .arg(server_->settings().user, fault->lookAlike);

    // Left off by the next start too, when that start met it active.
    const QString trigger = o.triggerLeftOff     ? QStringLiteral("TRIGGER LEFT OFF")
                            : o.triggerOffAtEnd ? QStringLiteral("trigger off at the end, active after the next start")
                                                : QStringLiteral("trigger active");
    // debtsAtEnd is counted when the program has ended, debtsLeft after the next start. 1 and then
    // 0 reads "debt paid at the next start"; 1 and 1 reads "1 DEBTS LEFT". Capitals mark what
    // should not have happened.
    const QString debts = o.debtsLeft > 0    ? QStringLiteral("%1 DEBTS LEFT").arg(o.debtsLeft)
                          : o.debtsAtEnd > 0 ? QStringLiteral("debt paid at the next start")
                                             : QStringLiteral("no debt");
    o.line = (fault ? describe(*fault) : QStringLiteral("no fault")) + QStringLiteral(": ") + o.written
             + QStringLiteral(", ") + trigger + QStringLiteral(", ") + debts;
    // Not asked for where check() got no moment to time from, such as a killed program's. A
    // negative answeredAfter means that no answer came at all, which is why it is tested before
    // lateness.
    if (o.answerAsked)
        o.line += o.answeredAfter < 0 ? QStringLiteral(", OPERATOR NOT ANSWERED")
                  : o.answeredLate    ? QStringLiteral(", OPERATOR ANSWERED LATE (after %1)").arg(seconds(o.answeredAfter))
                                      : QStringLiteral(", answered after %1").arg(seconds(o.answeredAfter));
    o.line += o.wrongLookup ? QStringLiteral(", LOOKUP WRONG (shows \"%1\", the database holds \"%2\")")
                                  .arg(o.shown.isEmpty() ? QStringLiteral("nothing") : o.shown, o.held)
                            : QStringLiteral(", the lookup shows it");
    if (o.triggerRan)
        o.line += QStringLiteral(" (the write ran the trigger)");
    if (o.hung)
        o.line += QStringLiteral(" (the program hung: killed after %1 s)").arg(setup_.jobTimeout);
    if (o.slowNotWritten)
        o.line += QStringLiteral(" (NOT WRITTEN: GIVEN UP ON A WORKING SERVER)");
    o.line += o.other;
    return o;
}

FaultDriver::Outcome FaultDriver::runSave(const Run& run, const Fault* fault, bool measuring)
{
    // A null fault is accepted only together with measuring. The kind is then a mere filler, and
    // the measuring branch has to stay first among the gates, since the one for LinkCut reads
    // fault->k.
    const Kind kind = fault ? fault->kind : Kind::LinkCut;
    // The row is locked before the program starts, so the save is sure to run into it. It is let
    // go after the program's end and before check(), whose next start would otherwise wait on it
    // too.
    std::unique_ptr<FaultCompany::Holder> holder;
    if (fault && kind == Kind::InvoiceHeld)
        holder = company_->holdInvoice(run.id);
    const bool working = fault && kind == Kind::RestartWorking;
    if (fault && (kind == Kind::LedgerHeld || working))
        holder = company_->holdLedger(run.id);

    QProcessEnvironment env = run.env;
    if (working)
        env.insert(QStringLiteral("MF_FAULT_STAY_OPEN"), QString::number(setup_.stayOpen));
    JobProcess job(setup_.jobProgram, saveArguments(run), env);
    // The program prints this line and then waits for "go". All that counts or disturbs requests
    // is set up between the two, when no request of the save has been sent.
    if (!job.waitForLine(QStringLiteral("save begins"), 60000))
        notInjected(job, QStringLiteral("the program did not reach F2"));

    // The fault, armed from the save's first request on.
    const long long base = relay_->roundTrips();
    const long long cutsBefore = relay_->cuts();
    const long long silencesBefore = relay_->silences();
    std::atomic<bool> fired{false};
    GateHandOver pause;
    std::atomic<long long> s1{-1};
    const qint64 pid = job.pid();
    if (measuring) {
        // Each request is held while the trigger is looked up on a separate, direct attachment.
        // The first request that finds it off gives the number of round trips that S1 needed: seen
        // at 44 with base 40, s1 is 4. After that the lookup is skipped. Returning true lets the
        // request go on, so the save is not changed, only slowed.
        relay_->setRequestGate([&](long long soFar) {
            try {
                if (s1 < 0 && !company_->triggerActive())
                    s1 = soFar - base;
            } catch (const std::exception&) {
                // Not found this time; a save without S1 fails the measure.
            }
            return true;
        });
    } else if (kind == Kind::LinkCut) {
        relay_->cutAfterRoundTrip(base + fault->k);
    } else if (kind == Kind::Silent) {
        relay_->silenceAfterRoundTrip(base + fault->k);
    } else if (kind == Kind::SilentEditing) {
        // The operator is still typing: the link goes quiet under the window.
        if (relay_->silenceNow() == 0)
            notInjected(job, QStringLiteral("the program had no connection to silence"));
        fired = true;
    } else if (kind == Kind::Killed || killsAfterS1(kind)) {
        // A dead machine: its link goes silent with the request, so the
        // server keeps its side open, and the program is gone.
        const bool dead = deadMachine(kind);
        // Armed before the gate, at the same round trip, so that the request at which the program
        // dies is swallowed rather than followed by a closed link. The server would roll back at
        // once on a close, and no dead attachment would be left for anotherMachine().
        if (dead)
            relay_->silenceAfterRoundTrip(base + fault->k);
        // The gate refers to locals of this function and is therefore taken off again before they
        // go. fired makes it strike once, though later requests may still pass through it.
        relay_->setRequestGate([&, pid, dead](long long soFar) {
            if (fired || soFar < base + fault->k)
                return true;
            fired = true;
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            return dead; // the armed silence drops the request; false cuts the link
        });
    } else if (kind == Kind::ServerRestart) {
        // The gate runs on the relay's thread and must not stop the server itself; it asks the
        // driver's thread through pause and holds the request until serveRestart has done it.
        // Returning false only after that makes the server's end come before the client learns of
        // it.
        relay_->setRequestGate([&](long long soFar) {
            if (fired || soFar < base + s1RoundTrip_)
                return true;
            fired = true;
            pause.requestAndWait();
            return false; // the server is gone: the request meets a closed link
        });
    } else if (working) {
        // The unit's first request goes on; the driver stops the server
        // once the unit waits on the held row.
        relay_->setRequestGate([&](long long soFar) {
            if (!fired && soFar >= base + s1RoundTrip_)
                fired = true;
            return true;
        });
    }
    // Sent last, when the gate or the cut is armed and base is read; earlier, the first requests
    // could slip past uncounted.
    job.send("go");

    // The program's end, with the server brought back meanwhile.
    QElapsedTimer down;
    bool paused = false, resumed = false;
    QElapsedTimer sinceUnit;
    bool waitSeen = false;
    qint64 activeWhileOpenMs = -1; // after the server came back, the window still open
    QElapsedTimer sincePoll;
    // Called about every 100 ms by awaitEnd(), on the driver's thread. paused and resumed only go
    // from false to true, so the server is stopped and brought back at most once per save.
    const auto serveRestart = [&] {
        if (working && fired && !paused) {
            // Stopped while the unit waits on the row: a running statement
            // of the program's, the holder's being idle. Within the lock
            // timeout, past which the unit would fail as another's lock.
            if (!sinceUnit.isValid())
                sinceUnit.start();
            waitSeen = waitSeen || company_->runningStatements() > 0;
            // Half the lock timeout is the last moment: with 10 s the server is stopped after 5 s
            // even if no waiting statement was seen. waitSeen is false then, and the test after
            // check() throws rather than count a case that was not made.
            if (waitSeen || sinceUnit.elapsed() >= setup_.lockTimeout * 1000LL / 2) {
                server_->pause();
                paused = true;
                down.start();
            }
        }
        // Looked at only between the window's "left open" line and its Esc, so a payment made
        // while closing does not count as one made by the open window. Each look opens an
        // attachment of its own, hence at most one a second. The time is taken from the server's
        // return: 12 s since the stop with a restart pause of 5 s give 7000 ms.
        if (working && resumed && activeWhileOpenMs < 0 && job.lines().contains(QStringLiteral("window left open"))
            && !job.lines().contains(QStringLiteral("Esc pressed"))
            && (!sincePoll.isValid() || sincePoll.elapsed() >= 1000)) {
            sincePoll.start();
            if (company_->triggerActive())
                activeWhileOpenMs = down.elapsed() - setup_.restartPause * 1000LL;
        }
        if (pause.requested()) {
            server_->pause();
            paused = true;
            down.start();
            // Releases the gate only once the server is down and the clock runs. In the opposite
            // order the held request could still reach a living server.
            pause.done();
        }
        if (paused && !resumed && down.elapsed() >= setup_.restartPause * 1000LL) {
            server_->resume();
            resumed = true;
        }
    };
    Outcome o;
    o.hung = awaitEnd(job, serveRestart, working ? setup_.stayOpen : 0);
    // A program may end before the restart pause is over. The server has to be up again before the
    // lines below ask it anything, so the wait goes on here without the program.
    while (paused && !resumed) {
        QThread::msleep(100);
        serveRestart();
    }
    // Taken before the gate is removed and before any next start, whose requests through the relay
    // would be added to the save's.
    const long long roundTrips = relay_->roundTrips() - base;
    // The relay is put back to neutral: no gate, and -1 for no cut and no silence. A fault still
    // armed here would strike the next start in check().
    relay_->setRequestGate(nullptr);
    relay_->cutAfterRoundTrip(-1);
    relay_->silenceAfterRoundTrip(-1);
    holder.reset();
    if (measuring) {
        saveRoundTrips_ = roundTrips;
        s1RoundTrip_ = s1;
    }

    // A fault armed on the link that never came was not injected.
    if (fault && kind == Kind::LinkCut)
        fired = relay_->cuts() > cutsBefore;
    if (fault && kind == Kind::Silent)
        fired = relay_->silences() > silencesBefore;
    // A dead machine's: the program killed and its link silenced.
    if (fault && deadMachine(kind))
        fired = fired && relay_->silences() > silencesBefore;
    // For the kinds that strike at a round trip, a save that ended sooner proves nothing, so it
    // counts as not injected. RestartWorking is judged by the server's stop and not by its gate,
    // since the gate only marks that the unit has begun.
    if (fault
        && (kind == Kind::LinkCut || kind == Kind::Killed || kind == Kind::ServerRestart || kind == Kind::Silent
            || killsAfterS1(kind) || working)
        && !(working ? paused : fired.load()))
        throw std::runtime_error(
            QStringLiteral("the save sent no request after round trip %1: %2")
                .arg(kind == Kind::ServerRestart ? s1RoundTrip_ : fault->k)
                .arg(job.lines().join(QStringLiteral(" | ")))
                .toStdString());

    if (fault)
        o.fault = *fault;
    // What the killed program left, made what the fault needs before
    // anyone pays it.
    if (fault && killsAfterS1(kind) && debtsRecorded(run.stateHome) == 0)
        throw std::runtime_error("the program killed after S1 left no debt");
    // The driver's own process is used because it is sure to be alive when the next start looks at
    // the debt.
    if (fault && kind == Kind::LivePidDebt)
        o.details << debtOfProcess(run.stateHome, QCoreApplication::applicationPid());
    if (fault && kind == Kind::LookAlikeActive) {
        // Someone switched it on by hand meanwhile: the debt's payment
        // meets an active trigger.
        company_->setTriggerActive(true);
        o.details << QStringLiteral("the trigger switched on by hand before the next start");
    }
    if (run.nextEntry != run.entry)
        o.details << QStringLiteral("the next start through %1, the save through %2").arg(run.nextEntry, run.entry);
    // Done before check(), so that the other machine meets the trigger and the announcement as the
    // dead one left them. Afterwards the next start on the dead machine would have cleared them
    // away.
    if (fault && deadMachine(kind))
        anotherMachine(run, kind, o);
    // Read after the save and any other machine, so a change seen below can only come from the
    // next start inside check().
    const long long relayedBefore = relay_->connections();

    // A killed program answers no one; the save without a fault is not timed.
    const bool answers = fault && kind != Kind::Killed && !killsAfterS1(kind);
    // An empty moment tells check() not to time an answer. The invoice is looked up by the next
    // start, because the saving program is gone by then.
    check(run, job, o, answers ? QStringLiteral("F2 pressed") : QString(), true);
    if (working) {
        if (!waitSeen)
            throw std::runtime_error("the server was stopped, but no statement of the save's unit was seen waiting "
                                     "on the held row");
        // The program's run owed the debt and the server was back while the
        // window stayed open: the window pays it on its own, within a
        // minute and before the Esc, with no next start.
        const bool paidWhileOpen = activeWhileOpenMs >= 0 && activeWhileOpenMs <= 60000;
        // check() has let the next start pay already, which would hide a window that did not pay
        // by itself. The state at the program's end is therefore what counts here: a debt that was
        // there at the end and paid later (1, then 0) gives max(0, 1) = 1, still a debt left.
        o.triggerLeftOff = o.triggerLeftOff || o.triggerOffAtEnd || !paidWhileOpen;
        o.debtsLeft = std::max(o.debtsLeft, o.debtsAtEnd);
        o.details << (activeWhileOpenMs >= 0
                          ? QStringLiteral("the trigger active again %1 after the server came back, the window open")
                                .arg(seconds(activeWhileOpenMs))
                          : QStringLiteral("the trigger still off while the window stayed open"));
    }

    if (fault && kind == Kind::OtherEntry && relay_->connections() != relayedBefore)
        throw std::runtime_error(("the next start went through the relay, not " + run.nextEntry).toStdString());
    return o;
}

FaultDriver::Outcome FaultDriver::runLookup(const Run& run, const Fault& fault)
{
    JobProcess job(setup_.jobProgram,
                   {QStringLiteral("lookup"), run.entry, kCompany, QStringLiteral("FL"), run.number(), run.log},
                   run.env);
    if (!job.waitForLine(QStringLiteral("lookup begins"), 60000))
        notInjected(job, QStringLiteral("the program did not reach the lookup"));
    // Both faults happen while the program waits for "go" with its connection open and idle, so
    // the lookup is the first thing to meet the lost link. For the restart the server is already
    // back by then: only the old connection is dead.
    if (fault.kind == Kind::SilentLookup) {
        if (relay_->silenceNow() == 0)
            notInjected(job, QStringLiteral("the program had no connection to silence"));
    } else {
        // The server machine restarted while the window sat idle.
        server_->pause();
        QThread::sleep(static_cast<unsigned long>(setup_.restartPause));
        server_->resume();
    }
    job.send("go");

    Outcome o;
    o.fault = fault;
    o.hung = awaitEnd(job, {});
    // Has to be set before check(), which compares it with the database. With false passed below,
    // the next start runs only if something was left and does not look the invoice up, so this
    // text stands.
    o.shown = shownBy(job);
    check(run, job, o, QStringLiteral("lookup runs"), false);
    return o;
}

// Three programs in turn: the owner's save, killed as its S1 goes out; another operator's save,
// held after S1 while the owner's program starts again; and a start under the usual login, which
// has to pay the debt. The preconditions are checked between the steps, and a miss throws.
FaultDriver::Outcome FaultDriver::runOwnerDebt(const Run& run)
{
    Outcome o;
    const auto save = [](const Run& r) { return saveArguments(r); };
    // The owner's machine: its save dies as its S1 goes out, which leaves
    // its debt and the trigger as it was.
    const QProcessEnvironment ownersEnv = jobEnvironment(run.stateHome, tablesOwner_);
    {
        JobProcess job(setup_.jobProgram, save(run), ownersEnv);
        if (!job.waitForLine(QStringLiteral("save begins"), 60000))
            notInjected(job, QStringLiteral("the owner's program did not reach F2"));
        const long long base = relay_->roundTrips();
        // With S1 as round trip 4 the gate strikes when 3 answers have come: the request held is
        // S1 itself, and returning false keeps it from the server. The number was measured with
        // another login, so the two tests after this block confirm that the debt is recorded and
        // the trigger still on.
        const long long at = base + s1RoundTrip_ - 1;
        std::atomic<bool> fired{false};
        const qint64 pid = job.pid();
        relay_->setRequestGate([&, pid](long long soFar) {
            if (fired || soFar < at)
                return true;
            fired = true;
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            return false;
        });
        job.send("go");
        awaitEnd(job, {});
        relay_->setRequestGate(nullptr);
        o.details << QStringLiteral("the owner's save: ") + job.lines().join(QStringLiteral(" | "));
        if (!fired)
            throw std::runtime_error("the owner's save sent no S1: " + job.lines().join(QStringLiteral(" | ")).toStdString());
    }
    if (debtsRecorded(run.stateHome) != 1)
        throw std::runtime_error(QStringLiteral("the owner's save killed at its S1 left %1 debts, not one")
                                     .arg(debtsRecorded(run.stateHome))
                                     .toStdString());
    if (!company_->triggerActive())
        throw std::runtime_error("the owner's save killed before its S1 left the trigger off");

    // Another operator's save on another machine, through the relay, held
    // when its unit starts (S1 answered, the trigger off) while the owner's
    // program starts, straight to the server, and pays what it may.
    Run other = newRun(setup_.workDir + QStringLiteral("/fault-%1/other").arg(run.id), company_->entry(relay_->port()));
    JobProcess job(setup_.jobProgram, save(other), other.env);
    if (!job.waitForLine(QStringLiteral("save begins"), 60000))
        notInjected(job, QStringLiteral("the other operator's program did not reach F2"));
    const long long base = relay_->roundTrips();
    std::atomic<bool> held{false};
    GateHandOver ownerStarts;
    // Holds the first request after S1 until the owner's start is over, then lets it pass, so the
    // save goes on as if the network had been slow. requestAndWait() gives up after 60 s, which
    // bounds the time the owner's start can be kept inside this window.
    relay_->setRequestGate([&](long long soFar) {
        if (held || soFar < base + s1RoundTrip_)
            return true;
        held = true;
        ownerStarts.requestAndWait();
        return true;
    });
    // Declared outside the lambda because check() reports this program's lines at the end. A null
    // pointer after the wait tells that the gate was not reached.
    std::unique_ptr<JobProcess> start;
    bool triggerOffMeanwhile = false;
    const auto startOwner = [&] {
        if (!ownerStarts.requested())
            return;
        triggerOffMeanwhile = !company_->triggerActive();
        // Goes straight to the server's port, since the relay's gate is busy holding the other
        // save. The trigger is looked at just before, to prove that the start ran while it was
        // off.
        start = std::make_unique<JobProcess>(
            setup_.jobProgram,
            QStringList{QStringLiteral("start"), company_->entry(server_->settings().port), kCompany, run.log},
            ownersEnv);
        if (awaitEnd(*start, {}))
            o.details << QStringLiteral("the owner's start had not ended after %1 s: killed").arg(setup_.jobTimeout);
        ownerStarts.done();
    };
    job.send("go");
    const bool hung = awaitEnd(job, startOwner);
    relay_->setRequestGate(nullptr);
    o.details << QStringLiteral("the other operator: ") + job.lines().join(QStringLiteral(" | "));
    if (!start)
        throw std::runtime_error("the other operator's save sent no request after S1: "
                                 + job.lines().join(QStringLiteral(" | ")).toStdString());
    if (!triggerOffMeanwhile)
        throw std::runtime_error("the trigger was not off while the other operator's save was held after S1");

    // What the other operator's save left.
    const InvoiceState after = company_->state(other.id);
    bool changed = false;
    QString what = QStringLiteral("its save ") + written(other, after, changed, o.otherHalfWrite);
    // A half write counts as refused too, as not everything was written; the words SAVE REFUSED
    // are kept for a save that left both parts as they were.
    o.otherSaveRefused = !changed;
    if (o.otherSaveRefused && !o.otherHalfWrite)
        what += QStringLiteral(" (SAVE REFUSED)");
    // The save switches the trigger off for its own write, so a new audit row means that someone,
    // here the owner's start, switched it on in between.
    o.otherWriteRanTrigger = after.auditRows > other.before.auditRows;
    if (o.otherWriteRanTrigger)
        what += QStringLiteral(" (THE WRITE RAN THE TRIGGER)");
    // Times the other operator's answer, the one that matters in this fault. The check() at the
    // end is given an empty moment and so leaves these values standing.
    timeAnswer(job, QStringLiteral("F2 pressed"), o);
    o.triggerOffAfterOther = !company_->triggerActive();
    o.otherDebts = debtsRecorded(other.stateHome);
    // The owner's debt stays for a login that may pay it.
    o.debtPaidWithoutRank = debtsRecorded(run.stateHome) == 0;
    o.other = QStringLiteral("; the other operator: ") + what
              + (o.triggerOffAfterOther ? QStringLiteral(", TRIGGER OFF AFTER IT") : QStringLiteral(", trigger active after it"))
              + (o.otherDebts > 0 ? QStringLiteral(", %1 DEBTS LEFT THERE").arg(o.otherDebts) : QStringLiteral(", no debt there"))
              + (o.debtPaidWithoutRank ? QStringLiteral("; THE OWNER'S START PAID ITS DEBT")
                                       : QStringLiteral("; the owner's debt kept at its start"));
    if (hung)
        o.other += QStringLiteral(" (it hung: killed after %1 s)").arg(setup_.jobTimeout);

    // The owner's machine started next as SYSDBA, who pays it.
    Run paying = run;
    // The same machine and state folder with the usual login, so that the start made inside
    // check() finds the owner's debt and has the rank to pay it.
    paying.env = jobEnvironment(run.stateHome);
    check(paying, *start, o, QString(), true);
    return o;
}

FaultDriver::Outcome FaultDriver::runPause(const Run& run, const Fault& fault)
{
    JobProcess job(setup_.jobProgram, saveArguments(run), run.env);
    if (!job.waitForLine(QStringLiteral("save begins"), 60000))
        notInjected(job, QStringLiteral("the program did not reach F2"));
    const long long base = relay_->roundTrips();
    std::atomic<bool> stopped{false};
    const qint64 pid = job.pid();
    // Once SIGSTOP is sent, the program can neither read the answer nor send anything more, while
    // its connection stays open. stopped is set after the signal, so the driver's loop goes on
    // only when the pause has been asked for.
    relay_->setRequestGate([&, pid](long long soFar) {
        if (stopped || soFar < base + fault.k)
            return true;
        ::kill(static_cast<pid_t>(pid), SIGSTOP);
        stopped = true;
        // Its request goes on: the server answers a program that reads no more.
        return true;
    });
    job.send("go");
    QDeadlineTimer noS1(setup_.jobTimeout * 1000LL);
    // waitForEnd(20) also serves as the sleep between two looks. The loop ends on the stop, on the
    // program's end or on the timeout; the last two leave stopped false and are reported as not
    // injected.
    while (!stopped && !noS1.hasExpired() && !job.waitForEnd(20)) {
    }
    relay_->setRequestGate(nullptr);
    QElapsedTimer pausedFor;
    // The clock of the pause, begun within moments of the stop. The wait for the deadline, the
    // rest of the pause and the final bound are all taken from it.
    pausedFor.start();
    // Whatever happens, the program is not left stopped.
    auto goOn = qScopeGuard([pid] { ::kill(static_cast<pid_t>(pid), SIGCONT); });
    if (!stopped)
        notInjected(job, QStringLiteral("the save sent no request after S1"));

    Outcome o;
    o.fault = fault;
    const bool pastDeadline = fault.seconds > deadSaveSeconds();
    // The starting point the fault needs: trigger off and exactly one save announced. With
    // anything else the other machines would be tested against a different situation.
    if (company_->triggerActive() || company_->announcements() != 1)
        throw std::runtime_error(QStringLiteral("the save stopped after S1 left the trigger %1 and %2 announcements")
                                     .arg(company_->triggerActive() ? QStringLiteral("active") : QStringLiteral("off"))
                                     .arg(company_->announcements())
                                     .toStdString());
    if (pastDeadline) {
        // With a deadline of 30 s, a margin of 3 s and 1 s gone, it sleeps 32 s. Inside the
        // deadline there is no wait, and the other machines come at once.
        const qint64 wait = (deadSaveSeconds() + setup_.deadlineMargin) * 1000LL - pausedFor.elapsed();
        if (wait > 0)
            QThread::msleep(static_cast<unsigned long>(wait));
    }
    o.details << QStringLiteral("%1 s after S1, the program stopped: %2 attachments on the server, %3 announcing a save")
                     .arg(pausedFor.elapsed() / 1000)
                     .arg(company_->otherAttachments())
                     .arg(company_->announcements());
    const QString folder = setup_.workDir + QStringLiteral("/fault-%1").arg(run.id);
    const QString saved = otherMachineJob(folder + QStringLiteral("/other"), true, o, false);
    // Read after each of the two machines separately, because the connection may change what the
    // save left, and the two are reported apart.
    const bool offAfterSave = !company_->triggerActive();
    const QString connected = otherMachineJob(folder + QStringLiteral("/third"), false, o, false);
    const bool offAfterConnect = !company_->triggerActive();
    // As it should be after it, or in capitals.
    const auto trigger = [](bool off, bool offWanted) {
        // The same words in both cases, in capitals when the state is not the wanted one. Before
        // the deadline the trigger should still be off for the paused save; past it, on.
        const QString text = off ? QStringLiteral("trigger off after it") : QStringLiteral("trigger active after it");
        return off == offWanted ? text : text.toUpper();
    };
    if (pastDeadline) {
        // A dead save now: the other machines end it and switch the trigger on.
        o.triggerOffAfterOther = offAfterConnect;
    } else {
        // Alive still: its trigger is left off for it, and rightly so.
        o.triggerOffAfterOther = false;
        o.liveSaveOverridden = !offAfterSave || !offAfterConnect;
    }
    o.other = QStringLiteral("; while it was stopped (%1 s after S1): another machine's save: %2, %3; another's "
                             "connection: %4, %5")
                  .arg(pastDeadline ? deadSaveSeconds() + setup_.deadlineMargin : 0)
                  .arg(saved, trigger(offAfterSave, !pastDeadline), connected, trigger(offAfterConnect, !pastDeadline))
              + (o.otherDebts > 0 ? QStringLiteral(", %1 DEBTS LEFT THERE").arg(o.otherDebts) : QString());
    // Kept aside because check() and timeAnswer() overwrite answeredLate with the paused program's
    // own result; the two are joined at the end.
    const bool othersLate = o.answeredLate;

    // The time the other machines took counts as part of the pause. If they took longer than
    // planned, nothing is left to sleep and the pause is longer than its nominal length.
    const qint64 rest = fault.seconds * 1000LL - pausedFor.elapsed();
    if (rest > 0)
        QThread::msleep(static_cast<unsigned long>(rest));
    const qint64 pausedMs = pausedFor.elapsed();
    // Dismissed because the program is continued by hand on the next line, at a known moment. On
    // the throwing paths above, the guard does it instead.
    goOn.dismiss();
    ::kill(static_cast<pid_t>(pid), SIGCONT);
    o.details << QStringLiteral("the program continued after %1").arg(seconds(pausedMs));
    o.hung = awaitEnd(job, {});
    // check() times the answer by the planned pause, and the call after it replaces that with the
    // real one. A planned 10 s that became 14 s, with a watch of 10 s and a margin of 5 s, has a
    // bound of 29000 ms instead of 25000.
    check(run, job, o, QStringLiteral("F2 pressed"), true);
    // From F2: the pause as it lasted, then the program's own bound.
    timeAnswer(job, QStringLiteral("F2 pressed"), o, pausedMs + (watchInterval() + setup_.answerMargin) * 1000LL);
    o.answeredLate = o.answeredLate || othersLate;
    return o;
}

bool FaultDriver::awaitEnd(JobProcess& job, const std::function<void()>& meanwhile, int extraSeconds)
{
    QElapsedTimer clock;
    clock.start();
    bool hung = false;
    // Returns only when the program has ended: after the kill the loop goes on until the end is
    // seen. meanwhile runs on this thread between the polls, and the time it takes counts against
    // the limit, such as the owner's whole start in runOwnerDebt(). The limit is applied once, and
    // true tells that it was needed.
    while (!job.waitForEnd(100)) {
        if (meanwhile)
            meanwhile();
        if (!hung && clock.elapsed() > (setup_.jobTimeout + extraSeconds) * 1000LL) {
            hung = true;
            job.kill();
        }
    }
    return hung;
}

void FaultDriver::check(const Run& run, const JobProcess& job, Outcome& o, const QString& moment,
                        bool lookUpAtNextStart)
{
    // job has to have ended, as its lines and answer times are read as final. The order below
    // matters: the state at the program's end is recorded first, then the next start may change
    // it, and the invoice is judged last.
    o.details << QStringLiteral("program: ") + job.lines().join(QStringLiteral(" | "));
    // A long list read whole would leave no cursor open: not the case made.
    if (longList() && job.lines().filter(QStringLiteral("salesperson list: ")).filter(QStringLiteral("more to come")).isEmpty())
        throw std::runtime_error("the window's salesperson list was not left partly read: "
                                 + job.lines().join(QStringLiteral(" | ")).toStdString());
    if (o.hung)
        o.details << QStringLiteral("the program had not ended after %1 s: killed").arg(setup_.jobTimeout);
    if (!moment.isEmpty()) {
        o.answerAsked = true;
        timeAnswer(job, moment, o, answerBoundMs(o.fault));
    }

    // The trigger, and the debts, as the program left them; then the next
    // start on the machine, which pays what was left and looks the invoice
    // up when asked to.
    bool active = company_->triggerActive();
    o.triggerOffAtEnd = !active;
    // Both get the same number here; only debtsLeft is read again after the next start. Without a
    // next start they stay equal, and so do the two looks at the trigger.
    o.debtsAtEnd = o.debtsLeft = debtsRecorded(run.stateHome);
    o.nextStartNeeded = !active || o.debtsLeft > 0;
    // With nothing left over and no lookup wanted, no second program is run, and o.shown keeps
    // what the caller put there.
    if (o.nextStartNeeded || lookUpAtNextStart) {
        QStringList arguments{QStringLiteral("start"), run.nextEntry, kCompany};
        if (lookUpAtNextStart)
            arguments << QStringLiteral("FL") << run.number();
        // Uses the same environment, so the same state folder and its debts, but nextEntry for the
        // server. The log comes last here too, after the optional prefix and number.
        JobProcess next(setup_.jobProgram, arguments << run.log, run.env);
        if (awaitEnd(next, {}))
            o.details << QStringLiteral("the next start had not ended after %1 s: killed").arg(setup_.jobTimeout);
        o.details << QStringLiteral("next start: ") + next.lines().join(QStringLiteral(" | "));
        if (lookUpAtNextStart)
            o.shown = shownBy(next);
        active = company_->triggerActive();
        o.debtsLeft = debtsRecorded(run.stateHome);
    }
    o.triggerLeftOff = !active;

    const InvoiceState after = company_->state(run.id);
    o.triggerRan = after.auditRows > run.before.auditRows;
    o.written = written(run, after, o.changed, o.halfWrite);
    // Put into words by the same ShownInvoice the lookup's text is compared with, so plain string
    // equality will do. A lookup that printed nothing leaves o.shown empty and counts as wrong
    // against any invoice text.
    o.held = ShownInvoice{after.nit, after.due, after.salesperson}.text();
    o.wrongLookup = o.shown != o.held;
}

QString FaultDriver::written(const Run& run, const InvoiceState& after, bool& changed, bool& halfWrite)
{
    // Both fields have to agree. A new date beside the old salesperson is neither changed nor
    // unchanged, and ends as a half write, as does an invoice dated 2013-01-06 with a movement
    // still at 2011-03-05. The ledger's old state is compared as a whole list, number and order of
    // the movements included.
    const bool invoiceChanged = after.due == run.due && after.salesperson == run.salesperson;
    const bool invoiceUnchanged = after.due == run.before.due && after.salesperson == run.before.salesperson;
    changed = invoiceChanged && allAre(after.ledgerDue, run.due);
    const bool unchanged = invoiceUnchanged && after.ledgerDue == run.before.ledgerDue;
    halfWrite = !changed && !unchanged;
    return changed     ? QStringLiteral("both changed")
           : unchanged ? QStringLiteral("both unchanged")
                       : QStringLiteral("HALF WRITE (invoice %1 %2, ledger %3)")
                             .arg(after.due.toString(Qt::ISODate))
                             .arg(after.salesperson)
                             .arg(dates(after.ledgerDue));
}

void FaultDriver::timeAnswer(const JobProcess& job, const QString& moment, Outcome& o, qint64 boundMs) const
{
    // A negative bound stands for the usual one, the request timeout plus the margin.
    if (boundMs < 0)
        boundMs = (setup_.requestTimeout + setup_.answerMargin) * 1000LL;
    o.answeredAfter = job.answerDelay(moment);
    // A negative delay means that no answer was found after the moment, and counts as late. An
    // answer exactly on the bound is still in time.
    o.answeredLate = o.answeredAfter < 0 || o.answeredAfter > boundMs;
}

void FaultDriver::anotherMachine(const Run& run, Kind kind, Outcome& o)
{
    // Begun after the kill, so the wait below reaches the deadline and its margin with a little to
    // spare. The questions to the server before it are taken off the sleep.
    QElapsedTimer sinceDeath;
    sinceDeath.start();
    // What tells a dead machine from a killed program: the server still
    // holds its attachment, and the save's announcement on it.
    const int attachments = company_->otherAttachments();
    const int announced = company_->announcements();
    // Had the server noticed the death, it would have rolled back and dropped the announcement,
    // and the other machine would meet an ordinary killed program instead of a dead machine.
    if (attachments == 0 || announced == 0)
        throw std::runtime_error(QStringLiteral("the server dropped the dead machine's attachment (%1 attachments, "
                                                "%2 announcements after the kill)")
                                     .arg(attachments)
                                     .arg(announced)
                                     .toStdString());
    o.details << QStringLiteral("after the kill: %1 attachments on the server, %2 announcing a save")
                     .arg(attachments)
                     .arg(announced);
    // S1 ran before the kill: its deadline is behind us by the margin then.
    const qint64 wait = (deadSaveSeconds() + setup_.deadlineMargin) * 1000LL - sinceDeath.elapsed();
    if (wait > 0)
        QThread::msleep(static_cast<unsigned long>(wait));

    const QString what =
        otherMachineJob(setup_.workDir + QStringLiteral("/fault-%1/other").arg(run.id), kind == Kind::DeadMachineSave, o);
    o.other = QStringLiteral("; another machine %1 s after S1: ").arg(deadSaveSeconds() + setup_.deadlineMargin) + what
              + (o.triggerOffAfterOther ? QStringLiteral(", TRIGGER OFF AFTER IT") : QStringLiteral(", trigger active after it"))
              + (o.otherDebts > 0 ? QStringLiteral(", %1 DEBTS LEFT THERE").arg(o.otherDebts) : QStringLiteral(", no debt there"));
}

QString FaultDriver::otherMachineJob(const QString& folder, bool saves, Outcome& o, bool toldOff)
{
    // Another machine means a state folder and an invoice of its own, and the server's own port:
    // the relay may still hold a silenced link or a stopped program, and this run must not depend
    // on it.
    Run other = newRun(folder, company_->entry(server_->settings().port));
    QStringList arguments{QStringLiteral("start"), other.entry, kCompany};
    if (saves)
        arguments = {QStringLiteral("job"),
                     other.entry,
                     kCompany,
                     QStringLiteral("FL"),
                     other.number(),
                     other.due.toString(Qt::ISODate),
                     QString::number(other.salesperson)};
    JobProcess job(setup_.jobProgram, arguments << other.log, other.env);
    if (saves) {
        // One that never gets to F2 is refused as surely as one whose F2 fails.
        if (job.waitForLine(QStringLiteral("save begins"), 60000))
            job.send("go");
        else
            job.kill();
    }
    // A program killed for not reaching F2 passes through here as well, so that its lines are
    // complete and its invoice is judged like the others.
    const bool hung = awaitEnd(job, {});
    o.details << QStringLiteral("another machine: ") + job.lines().join(QStringLiteral(" | "));

    // The trigger is overwritten by each call, while the debts are added up: runPause() calls this
    // twice with one Outcome and reads the trigger itself in between.
    o.triggerOffAfterOther = !company_->triggerActive();
    o.otherDebts += debtsRecorded(other.stateHome);
    o.details << QStringLiteral("after another machine: %1 attachments on the server, %2 announcing a save")
                     .arg(company_->otherAttachments())
                     .arg(company_->announcements());
    QString what;
    if (saves) {
        const InvoiceState after = company_->state(other.id);
        bool changed = false;
        bool halfWrite = false;
        what = QStringLiteral("its save ") + written(other, after, changed, halfWrite);
        // Joined with what is there already, so that a later call with the same Outcome cannot
        // wipe out an earlier failure.
        o.otherHalfWrite = o.otherHalfWrite || halfWrite;
        o.otherSaveRefused = o.otherSaveRefused || !changed;
        if (!changed && !halfWrite)
            what += QStringLiteral(" (SAVE REFUSED)");
        // The trigger is off for the other save throughout: a write that
        // ran it met a trigger someone switched on in the middle.
        if (after.auditRows > other.before.auditRows) {
            o.otherWriteRanTrigger = true;
            what += QStringLiteral(" (THE WRITE RAN THE TRIGGER)");
        }
        timeAnswer(job, QStringLiteral("F2 pressed"), o);
        what += o.answeredAfter < 0 ? QStringLiteral(", OPERATOR NOT ANSWERED")
                : o.answeredLate    ? QStringLiteral(", OPERATOR ANSWERED LATE (after %1)").arg(seconds(o.answeredAfter))
                                    : QStringLiteral(", answered after %1").arg(seconds(o.answeredAfter));
    } else if (toldOff) {
        // The operator there is told what was found and done.
        const QStringList boxes = job.boxes();
        // Only the beginning of the box is compared, as its text goes on after it. Being told
        // takes the place of a timed answer here: answeredLate is set when no box begins that way.
        const bool told = std::any_of(boxes.begin(), boxes.end(),
                                      [](const QString& box) { return box.startsWith(kTriggerWasOff); });
        o.answeredLate = !told;
        what = told ? QStringLiteral("connected, told the trigger was off")
                    : QStringLiteral("connected, OPERATOR NOT TOLD THE TRIGGER WAS OFF");
    } else {
        // The caller expects no message in this case, so a clean exit is the whole test. The
        // result is added to answeredLate, which may already hold the lateness of the save made
        // just before.
        what = job.end() == QLatin1String("end 0") ? QStringLiteral("connected")
                                                   : QStringLiteral("connected, ENDED WITH ") + job.end();
        o.answeredLate = o.answeredLate || job.end() != QLatin1String("end 0");
    }
    if (hung)
        what += QStringLiteral(" (it hung: killed after %1 s)").arg(setup_.jobTimeout);
    return what;
}

void FaultDriver::endDeadLinks()
{
    try {
        // Nothing silenced, nothing to wait for. Otherwise the loop below gives the server up to
        // 15 s to drop each attachment but the asking one, because a lock or an announcement that
        // lived on would disturb the next fault. Running from a scope guard, it reports an
        // exception instead of letting it out.
        if (relay_->endSilenced() == 0)
            return;
        // The server hears its sockets close and rolls their work back.
        QDeadlineTimer deadline(15000);
        while (company_->otherAttachments() > 0 && !deadline.hasExpired())
            QThread::msleep(100);
    } catch (const std::exception& e) {
        say(QStringLiteral("the silenced links' attachments: ") + QString::fromUtf8(e.what()));
    }
}
