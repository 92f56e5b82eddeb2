#include "FaultDriver.h"

#include "JobInstallation.h"
#include "JobProcess.h"
#include "RttProxy.h"
#include "ShownInvoice.h"

#include <SaveJournal.h>

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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

bool allAre(const std::vector<QDate>& dates, const QDate& date)
{
    return std::all_of(dates.begin(), dates.end(), [&](const QDate& d) { return d == date; });
}

QString dates(const std::vector<QDate>& list)
{
    QStringList shown;
    for (const QDate& d : list)
        shown << (d.isValid() ? d.toString(Qt::ISODate) : QStringLiteral("NULL"));
    return shown.join(QLatin1Char(' '));
}

// The server stopped from the relay's gate, by the driver's own thread (the
// one that runs the scripts), while the gate holds the request back.
class PauseHandOver {
public:
    // On the relay's thread: asks for the pause and waits for it.
    bool requestAndWait()
    {
        std::unique_lock lock(mutex_);
        requested_ = true;
        return done_.wait_for(lock, std::chrono::seconds(60), [this] { return paused_; });
    }
    bool requested()
    {
        std::lock_guard lock(mutex_);
        return requested_ && !paused_;
    }
    void paused()
    {
        {
            std::lock_guard lock(mutex_);
            paused_ = true;
        }
        done_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool requested_ = false;
    bool paused_ = false;
};

// What the job's window showed after its lookup ("" when it printed no
// such line: the lookup never answered).
QString shownBy(const JobProcess& job)
{
    const QString prefix = QStringLiteral("shown: ");
    for (qsizetype i = job.lines().size() - 1; i >= 0; --i)
        if (job.lines()[i].startsWith(prefix))
            return job.lines()[i].mid(prefix.size());
    return {};
}

// A job that never reached the moment its fault waits for: nothing was
// injected.
[[noreturn]] void notInjected(JobProcess& job, const QString& why)
{
    job.kill();
    job.waitForEnd(10000);
    throw std::runtime_error(
        (why + QStringLiteral(": ") + job.lines().join(QStringLiteral(" | ")) + QStringLiteral(" | ") + job.end())
            .toStdString());
}

QString seconds(qint64 ms)
{
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

} // namespace

// One fault's invoice and machine.
struct FaultDriver::Run {
    int id = 0;
    InvoiceState before;
    QDate due;
    int salesperson = 0;
    QString stateHome;
    QString log;
    QString entry;
    QProcessEnvironment env;
    QString number() const { return QString::number(id); }
};

const std::vector<FaultDriver::Kind>& FaultDriver::allKinds()
{
    static const std::vector<Kind> kinds{Kind::LinkCut,       Kind::Killed,        Kind::ServerRestart,
                                         Kind::InvoiceHeld,   Kind::LedgerHeld,    Kind::Silent,
                                         Kind::SilentEditing, Kind::SilentLookup,  Kind::RestartLookup};
    return kinds;
}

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
    }
    return {};
}

bool FaultDriver::bitesLookup(Kind kind)
{
    return kind == Kind::SilentLookup || kind == Kind::RestartLookup;
}

void FaultDriver::Totals::count(const Outcome& o)
{
    triggersLeftOff += o.triggerLeftOff ? 1 : 0;
    halfWrites += o.halfWrite ? 1 : 0;
    debtsLeft += o.debtsLeft;
    answeredLate += o.answeredLate ? 1 : 0;
    wrongLookups += o.wrongLookup ? 1 : 0;
}

QString FaultDriver::Totals::answersLine() const
{
    return QStringLiteral("the operator: %1 answered late, %2 lookups not showing the invoice as the database holds it")
        .arg(answeredLate)
        .arg(wrongLookups);
}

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
    server_ = std::make_unique<PrivateServer>(script, work.filePath(QStringLiteral("server")));
    // A run that was stopped halfway may have left its server up.
    server_->stop();
    for (const QString& left : work.entryList({QStringLiteral("fault-*"), QStringLiteral("company")}, QDir::Dirs))
        QDir(work.filePath(left)).removeRecursively();
    server_->start();
    company_ = std::make_unique<FaultCompany>(*server_, setup_.sourceDir, work.filePath(QStringLiteral("company")),
                                              kCompany);
    relay_ = std::make_unique<RttProxy>("127.0.0.1", server_->settings().port, kOneWay, std::chrono::hours(24));

    // The machine's installation: the registry names the work folder, whose
    // server list offers the relay's entry, as an installed suite's would.
    JobInstallation(setup_.workDir).install(company_->entry(relay_->port()));
}

FaultDriver::~FaultDriver()
{
    relay_.reset();
    try {
        server_->stop();
    } catch (const std::exception& e) {
        say(QString::fromUtf8(e.what()));
    }
}

void FaultDriver::say(const QString& line) const
{
    if (setup_.print)
        setup_.print(line);
}

int FaultDriver::debtsRecorded(const QString& stateHome)
{
    // Every file there, whatever its company or its process: the driver's
    // programs have all ended by now.
    const SaveJournal journal(stateHome + QStringLiteral("/modfactura"));
    return static_cast<int>(QDir(journal.pendingFolder()).entryList(QDir::Files | QDir::Hidden).size());
}

QProcessEnvironment FaultDriver::jobEnvironment(const QString& stateHome) const
{
    return JobInstallation(setup_.workDir)
        .environment(stateHome, {setup_.lockTimeout, setup_.connectTimeout, setup_.requestTimeout},
                     server_->settings());
}

void FaultDriver::measureSave()
{
    const Outcome o = runJob(nullptr, true);
    if (!o.changed || o.triggerLeftOff || o.nextStartNeeded || o.debtsLeft > 0 || o.triggerRan || o.wrongLookup
        || s1RoundTrip_ < 0)
        throw std::runtime_error(("the save without a fault did not land cleanly: " + o.line + " | "
                                  + o.details.join(QStringLiteral(" | ")))
                                     .toStdString());
}

std::vector<FaultDriver::Fault> FaultDriver::faults(const std::vector<Kind>& kinds) const
{
    std::vector<Fault> list;
    for (Kind kind : kinds) {
        if (kind == Kind::LinkCut || kind == Kind::Killed || kind == Kind::Silent) {
            for (long long k = 0; k < saveRoundTrips_; ++k)
                list.push_back({kind, k});
        } else {
            list.push_back({kind, 0});
        }
    }
    return list;
}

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
    }
    return {};
}

FaultDriver::Outcome FaultDriver::inject(const Fault& fault)
{
    return runJob(&fault, false);
}

FaultDriver::Totals FaultDriver::run(const std::vector<Kind>& kinds)
{
    measureSave();
    say(QStringLiteral("the save: %1 round trips from F2 to the program's end, S1 answered after round trip %2")
            .arg(saveRoundTrips_)
            .arg(s1RoundTrip_));
    Totals totals;
    for (const Fault& fault : faults(kinds)) {
        ++totals.faults;
        try {
            const Outcome o = inject(fault);
            totals.count(o);
            say(o.line);
            if (o.failed() || qEnvironmentVariable("MF_FAULTS_VERBOSE") == QLatin1String("1"))
                for (const QString& d : o.details)
                    say(QStringLiteral("    ") + d);
        } catch (const std::exception& e) {
            ++totals.notInjected;
            say(describe(fault) + QStringLiteral(": NOT INJECTED: ") + QString::fromUtf8(e.what()));
        }
    }
    say(totals.answersLine());
    say(totals.line());
    return totals;
}

FaultDriver::Outcome FaultDriver::runJob(const Fault* fault, bool measuring)
{
    Run run;
    run.id = nextInvoice_++;
    company_->addInvoice(run.id);
    run.before = company_->state(run.id);
    run.due = QDate(2013, 1, 1).addDays(run.id);
    run.salesperson = 2 + run.id % 4;
    const QString folder = setup_.workDir + QStringLiteral("/fault-%1").arg(run.id);
    QDir().mkpath(folder);
    run.stateHome = folder + QStringLiteral("/state");
    run.log = folder + QStringLiteral("/ERRORES.TXT");
    run.entry = company_->entry(relay_->port());
    run.env = jobEnvironment(run.stateHome);

    // Whatever happens, the next fault meets no dead link of this one.
    const auto clear = qScopeGuard([this] { endDeadLinks(); });
    Outcome o = fault && bitesLookup(fault->kind) ? runLookup(run, *fault) : runSave(run, fault, measuring);

    const QString trigger = !o.triggerOffAtEnd ? QStringLiteral("trigger active")
                            : o.triggerLeftOff ? QStringLiteral("TRIGGER LEFT OFF")
                                               : QStringLiteral("trigger off at the end, active after the next start");
    const QString debts = o.debtsLeft > 0    ? QStringLiteral("%1 DEBTS LEFT").arg(o.debtsLeft)
                          : o.debtsAtEnd > 0 ? QStringLiteral("debt paid at the next start")
                                             : QStringLiteral("no debt");
    o.line = (fault ? describe(*fault) : QStringLiteral("no fault")) + QStringLiteral(": ") + o.written
             + QStringLiteral(", ") + trigger + QStringLiteral(", ") + debts;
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
    return o;
}

FaultDriver::Outcome FaultDriver::runSave(const Run& run, const Fault* fault, bool measuring)
{
    const Kind kind = fault ? fault->kind : Kind::LinkCut;
    std::unique_ptr<FaultCompany::Holder> holder;
    if (fault && kind == Kind::InvoiceHeld)
        holder = company_->holdInvoice(run.id);
    if (fault && kind == Kind::LedgerHeld)
        holder = company_->holdLedger(run.id);

    JobProcess job(setup_.jobProgram,
                   {QStringLiteral("job"), run.entry, kCompany, QStringLiteral("FL"), run.number(),
                    run.due.toString(Qt::ISODate), QString::number(run.salesperson), run.log},
                   run.env);
    if (!job.waitForLine(QStringLiteral("save begins"), 60000))
        notInjected(job, QStringLiteral("the program did not reach F2"));

    // The fault, armed from the save's first request on.
    const long long base = relay_->roundTrips();
    const long long cutsBefore = relay_->cuts();
    const long long silencesBefore = relay_->silences();
    std::atomic<bool> fired{false};
    PauseHandOver pause;
    std::atomic<long long> s1{-1};
    const qint64 pid = job.pid();
    if (measuring) {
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
    } else if (kind == Kind::Killed) {
        relay_->setRequestGate([&, pid](long long soFar) {
            if (fired || soFar < base + fault->k)
                return true;
            fired = true;
            ::kill(static_cast<pid_t>(pid), SIGKILL);
            return false;
        });
    } else if (kind == Kind::ServerRestart) {
        relay_->setRequestGate([&](long long soFar) {
            if (fired || soFar < base + s1RoundTrip_)
                return true;
            fired = true;
            pause.requestAndWait();
            return false; // the server is gone: the request meets a closed link
        });
    }
    job.send("go");

    // The program's end, with the server brought back meanwhile.
    QElapsedTimer down;
    bool paused = false, resumed = false;
    const auto serveRestart = [&] {
        if (pause.requested()) {
            server_->pause();
            paused = true;
            down.start();
            pause.paused();
        }
        if (paused && !resumed && down.elapsed() >= setup_.restartPause * 1000LL) {
            server_->resume();
            resumed = true;
        }
    };
    Outcome o;
    o.hung = awaitEnd(job, serveRestart);
    while (paused && !resumed) {
        QThread::msleep(100);
        serveRestart();
    }
    const long long roundTrips = relay_->roundTrips() - base;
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
    if (fault && (kind == Kind::LinkCut || kind == Kind::Killed || kind == Kind::ServerRestart || kind == Kind::Silent)
        && !fired)
        throw std::runtime_error(
            QStringLiteral("the save sent no request after round trip %1: %2")
                .arg(kind == Kind::ServerRestart ? s1RoundTrip_ : fault->k)
                .arg(job.lines().join(QStringLiteral(" | ")))
                .toStdString());

    if (fault)
        o.fault = *fault;
    // A killed program answers no one; the save without a fault is not timed.
    const bool answers = fault && kind != Kind::Killed;
    check(run, job, o, answers ? QStringLiteral("F2 pressed") : QString(), true);
    return o;
}

FaultDriver::Outcome FaultDriver::runLookup(const Run& run, const Fault& fault)
{
    JobProcess job(setup_.jobProgram,
                   {QStringLiteral("lookup"), run.entry, kCompany, QStringLiteral("FL"), run.number(), run.log},
                   run.env);
    if (!job.waitForLine(QStringLiteral("lookup begins"), 60000))
        notInjected(job, QStringLiteral("the program did not reach the lookup"));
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
    o.shown = shownBy(job);
    check(run, job, o, QStringLiteral("lookup runs"), false);
    return o;
}

bool FaultDriver::awaitEnd(JobProcess& job, const std::function<void()>& meanwhile)
{
    QElapsedTimer clock;
    clock.start();
    bool hung = false;
    while (!job.waitForEnd(100)) {
        if (meanwhile)
            meanwhile();
        if (!hung && clock.elapsed() > setup_.jobTimeout * 1000LL) {
            hung = true;
            job.kill();
        }
    }
    return hung;
}

void FaultDriver::check(const Run& run, const JobProcess& job, Outcome& o, const QString& moment,
                        bool lookUpAtNextStart)
{
    o.details << QStringLiteral("program: ") + job.lines().join(QStringLiteral(" | "));
    if (o.hung)
        o.details << QStringLiteral("the program had not ended after %1 s: killed").arg(setup_.jobTimeout);
    if (!moment.isEmpty()) {
        o.answerAsked = true;
        o.answeredAfter = job.answerDelay(moment);
        o.answeredLate =
            o.answeredAfter < 0 || o.answeredAfter > (setup_.requestTimeout + setup_.answerMargin) * 1000LL;
    }

    // The trigger, and the debts, as the program left them; then the next
    // start on the machine, which pays what was left and looks the invoice
    // up when asked to.
    bool active = company_->triggerActive();
    o.triggerOffAtEnd = !active;
    o.debtsAtEnd = o.debtsLeft = debtsRecorded(run.stateHome);
    o.nextStartNeeded = !active || o.debtsLeft > 0;
    if (o.nextStartNeeded || lookUpAtNextStart) {
        QStringList arguments{QStringLiteral("start"), run.entry, kCompany};
        if (lookUpAtNextStart)
            arguments << QStringLiteral("FL") << run.number();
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
    const bool invoiceChanged = after.due == run.due && after.salesperson == run.salesperson;
    const bool invoiceUnchanged = after.due == run.before.due && after.salesperson == run.before.salesperson;
    o.changed = invoiceChanged && allAre(after.ledgerDue, run.due);
    const bool unchanged = invoiceUnchanged && after.ledgerDue == run.before.ledgerDue;
    o.halfWrite = !o.changed && !unchanged;
    o.written = o.changed  ? QStringLiteral("both changed")
                : unchanged ? QStringLiteral("both unchanged")
                            : QStringLiteral("HALF WRITE (invoice %1 %2, ledger %3)")
                                  .arg(after.due.toString(Qt::ISODate))
                                  .arg(after.salesperson)
                                  .arg(dates(after.ledgerDue));
    o.held = ShownInvoice{after.nit, after.due, after.salesperson}.text();
    o.wrongLookup = o.shown != o.held;
}

void FaultDriver::endDeadLinks()
{
    try {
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
