#include "ChaosDriver.h"

#include "FaultDriver.h"
#include "JobProcess.h"
#include "PrivateServer.h"
#include "RttProxy.h"

#include <TriggerSwitch.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <optional>
#include <stdexcept>

namespace {

const QString kCompany = QStringLiteral("CAOS");

// Each machine's link, one way: a LAN, an office network, a VPN.
constexpr int kOneWayMs[] = {1, 4, 10};

QString seconds(qint64 ms)
{
    return QString::number(static_cast<double>(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

// Firebird's text of a timestamp ("2026-12-16 03:10:11.1234"), to the
// second, wherever it stands in the text.
QDateTime serverTime(const QString& text)
{
    static const QRegularExpression stamp(QStringLiteral(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"));
    const QRegularExpressionMatch m = stamp.match(text);
    return m.hasMatch() ? QDateTime::fromString(m.captured(), QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QDateTime();
}

// How the program ended, when its own last line does not say it.
QString ended(const JobProcess& job)
{
    const QString end = job.end();
    return !job.lines().isEmpty() && job.lines().back() == end ? QString() : QStringLiteral(" | ") + end;
}

} // namespace

struct ChaosDriver::Machine {
    int index = 0;
    QString folder;
    QString stateHome;
    QString log;
    QString entry;
    int oneWayMs = 1;
    std::unique_ptr<RttProxy> relay;
    QProcessEnvironment env;
    std::optional<ChaosPlan::Fault> armed; // a cut or a silence for the next F2 here
    // The driver's own: the relay's counts as last seen, the silence's end.
    long long cutsSeen = 0;
    long long silencesSeen = 0;
    int silenceLengthMs = 0;
    std::optional<QDeadlineTimer> silenceEnds;
    // A death armed at the next F2: it comes when that silence bites.
    bool dying = false;
    // Down, a dead machine, until then: no program starts there.
    std::optional<QDeadlineTimer> upAt;
};

struct ChaosDriver::Operator {
    int index = 0;
    Machine* machine = nullptr;
    std::unique_ptr<QThread> thread;
    // A kill, a pause, a close or a session end, at its next F2; a kill or
    // a pause at its next program's start, when none ran when it came.
    std::optional<ChaosPlan::Fault> armedKill;
    std::optional<ChaosPlan::Fault> killAtStart;
    qint64 pid = 0;          // of the program running now, 0 between jobs
    bool killedByUs = false; // that program was killed by a fault
    // That program stopped until then, since then; the time its programs
    // spent stopped, which no hang is counted for.
    std::optional<QDeadlineTimer> resumeAt;
    QElapsedTimer pausedSince;
    qint64 pausedMs = 0;
};

// What the operators' jobs came to.
struct ChaosDriver::Tally {
    std::vector<ChaosChecker::Attempt> attempts;
    int jobs = 0;
    int beforeF2 = 0; // ended before F2: connection or lookup failed, or killed
    int written = 0;  // F2, then the program's end with no box
    int boxed = 0;    // F2, then a box: nothing written, or a warning
    int killed = 0;   // F2, then killed by a fault
    // Saves whose window had its salesperson list partly read, its cursor
    // open, at F2; and read whole.
    int listOpen = 0;
    int listWhole = 0;
    // F2, then the window closed from its title bar, or the session ended,
    // during the save (written or answered with a box, too).
    int closed = 0;
    int sessionEnded = 0;
    int endedInWaits = 0;  // of those, told while a call of the save waited
    int closedInWaits = 0; // a close reached the window while a call waited
    int hung = 0;
    int crashed = 0;
};

ChaosDriver::Setup ChaosDriver::Setup::forThisBuild(const QString& workDir)
{
    // The same sources and job program as the faults'.
    const FaultDriver::Setup build = FaultDriver::Setup::forThisBuild(workDir);
    Setup setup;
    setup.sourceDir = build.sourceDir;
    setup.jobProgram = build.jobProgram;
    setup.workDir = workDir;
    return setup;
}

int ChaosDriver::announcementSpan(const JobInstallation::Timeouts& timeouts)
{
    return TriggerSwitch::deadlineSeconds(timeouts.request, timeouts.lock, timeouts.connect);
}

ChaosDriver::ChaosDriver(Setup setup)
    : setup_(std::move(setup)),
      plan_(setup_.seed, setup_.shape),
      jobProgramPath_(QFileInfo(setup_.jobProgram).canonicalFilePath()),
      tally_(std::make_unique<Tally>())
{
    // Absolute: a relative XDG_STATE_HOME is ignored, as the XDG rules say.
    setup_.workDir = QDir(setup_.workDir).absolutePath();
    const QDir work(setup_.workDir);
    QDir().mkpath(work.path());
    server_ = std::make_unique<PrivateServer>(setup_.sourceDir + QStringLiteral("/scripts/fbserver"),
                                              work.filePath(QStringLiteral("server")));
    // A run that was stopped halfway may have left its server up.
    server_->stop();
    for (const QString& left : work.entryList({QStringLiteral("machine-*"), QStringLiteral("company")}, QDir::Dirs))
        QDir(work.filePath(left)).removeRecursively();
    server_->start();
    company_ = std::make_unique<FaultCompany>(*server_, setup_.sourceDir, work.filePath(QStringLiteral("company")),
                                              kCompany, std::nullopt, setup_.salespersons);
    for (int id = 1; id <= setup_.shape.invoices; ++id) {
        company_->addInvoice(id);
        made_[id] = company_->state(id);
    }

    for (int m = 0; m < setup_.shape.machines; ++m) {
        auto machine = std::make_unique<Machine>();
        machine->index = m;
        machine->folder = work.filePath(QStringLiteral("machine-%1").arg(m));
        machine->stateHome = machine->folder + QStringLiteral("/state");
        machine->log = machine->folder + QStringLiteral("/ERRORES.TXT");
        machine->oneWayMs = kOneWayMs[m % 3];
        machine->relay = std::make_unique<RttProxy>("127.0.0.1", server_->settings().port,
                                                    std::chrono::milliseconds(machine->oneWayMs),
                                                    std::chrono::hours(24));
        machine->entry = company_->entry(machine->relay->port());
        const JobInstallation installation(machine->folder);
        installation.install(machine->entry);
        machine->env = installation.environment(machine->stateHome, setup_.timeouts, server_->settings());
        machines_.push_back(std::move(machine));
    }
    for (int o = 0; o < plan_.operators(); ++o) {
        auto op = std::make_unique<Operator>();
        op->index = o;
        op->machine = machines_[static_cast<std::size_t>(plan_.machineOf(o))].get();
        operators_.push_back(std::move(op));
    }
}

ChaosDriver::~ChaosDriver()
{
    stopping_ = true;
    for (auto& op : operators_)
        if (op->thread)
            op->thread->wait();
    for (auto& machine : machines_)
        machine->relay.reset();
    try {
        server_->stop();
    } catch (const std::exception& e) {
        say(QString::fromUtf8(e.what()));
    }
}

void ChaosDriver::say(const QString& line) const
{
    std::lock_guard lock(printing_);
    if (setup_.print)
        setup_.print(line);
}

bool ChaosDriver::rest(int ms) const
{
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        if (stopping_)
            return false;
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(until.remainingTime(), 100)));
    }
    return !stopping_;
}

void ChaosDriver::operate(Operator& op)
{
    Machine& machine = *op.machine;
    QFile log(machine.folder + QStringLiteral("/operator-%1.log").arg(op.index));
    log.open(QIODevice::WriteOnly | QIODevice::Append);
    for (int round = 0; round < ChaosPlan::kMaxRounds; ++round) {
        const ChaosPlan::Round r = plan_.round(op.index, round);
        if (!rest(r.restMs))
            return;
        // A dead machine's operators wait until it is up again.
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (!machine.upAt)
                    break;
            }
            if (!rest(200))
                return;
        }
        QElapsedTimer started;
        started.start();
        std::optional<JobProcess> job;
        try {
            job.emplace(setup_.jobProgram,
                        QStringList{QStringLiteral("job"), machine.entry, kCompany, QStringLiteral("FL"),
                                    QString::number(r.invoice), r.due.toString(Qt::ISODate),
                                    QString::number(r.salesperson), machine.log},
                        machine.env);
        } catch (const std::exception& e) {
            say(QStringLiteral("operator %1: %2").arg(op.index).arg(QString::fromUtf8(e.what())));
            continue;
        }
        std::optional<ChaosPlan::Fault> killAtStart;
        qint64 pausedBefore = 0;
        {
            std::lock_guard lock(mutex_);
            op.pid = job->pid();
            op.killedByUs = false;
            ++tally_->jobs;
            killAtStart.swap(op.killAtStart);
            pausedBefore = pausedMsLocked(op);
            // The machine died as this program started: it goes with it.
            if (machine.upAt) {
                ::kill(static_cast<pid_t>(op.pid), SIGKILL);
                op.killedByUs = true;
            }
        }
        // A kill or a pause armed for this start or this F2; a close or a
        // session end for this F2.
        const auto strike = [&](const ChaosPlan::Fault& f, const QString& when) {
            if (f.kind == ChaosPlan::Kind::Pause)
                pause(op, f.lengthMs, when);
            else if (f.kind == ChaosPlan::Kind::Close)
                job->tell("close"); // counted once the job says it posted it
            else if (f.kind == ChaosPlan::Kind::SessionEnd)
                endSession(op, *job, when);
            else
                kill(op, when);
        };
        if (killAtStart) {
            // While it connects or looks the invoice up.
            const int afterMs = killAtStart->roundTrips * 100;
            QThread::msleep(static_cast<unsigned long>(afterMs));
            strike(*killAtStart, QStringLiteral("%1 ms after it started").arg(afterMs));
        }
        if (job->waitForLine(QStringLiteral("save begins"), setup_.jobTimeout * 1000)) {
            QThread::msleep(static_cast<unsigned long>(r.editingMs));
            std::optional<ChaosPlan::Fault> armed, armedKill;
            {
                std::lock_guard lock(mutex_);
                armed.swap(machine.armed);
                armedKill.swap(op.armedKill);
            }
            // Armed just before F2: the save's requests come next. A death
            // comes with its silence.
            if (armed && armed->kind == ChaosPlan::Kind::Cut)
                machine.relay->cutAfterRoundTrip(machine.relay->roundTrips() + armed->roundTrips);
            else if (armed) {
                if (armed->kind == ChaosPlan::Kind::DeadMachine) {
                    std::lock_guard lock(mutex_);
                    machine.dying = true;
                }
                machine.relay->silenceAfterRoundTrip(machine.relay->roundTrips() + armed->roundTrips);
            }
            // Its input stays open: a close or a session end is told on it.
            job->tell("go");
            if (armedKill) {
                // Each round trip of the link, and a little of the program's own work.
                const int afterMs = armedKill->roundTrips * (2 * machine.oneWayMs + 2);
                QThread::msleep(static_cast<unsigned long>(afterMs));
                strike(*armedKill, QStringLiteral("%1 ms after its F2").arg(afterMs));
            }
        }
        bool hung = false;
        while (!job->waitForEnd(200)) {
            qint64 paused = 0;
            {
                std::lock_guard lock(mutex_);
                paused = pausedMsLocked(op) - pausedBefore;
            }
            // Its time stopped is not its own.
            if (!hung && started.elapsed() - paused > setup_.jobTimeout * 1000LL) {
                hung = true;
                job->kill();
            }
        }

        bool killedByUs = false;
        {
            std::lock_guard lock(mutex_);
            killedByUs = op.killedByUs;
            // Killed while stopped: nothing to continue, and its number
            // may be another's by now.
            if (op.resumeAt) {
                op.pausedMs += op.pausedSince.elapsed();
                op.resumeAt.reset();
            }
            op.pid = 0;
        }
        // The program ends with 0 whether it saved or not: anything else is
        // a crash, or a sanitizer's report.
        const bool crashed = !killedByUs && !hung && job->end() != QLatin1String("end 0");
        // The job says so before it presses F2: a program killed before
        // that never saved, even when it was told to.
        const QStringList& lines = job->lines();
        const qsizetype f2 = lines.indexOf(QStringLiteral("F2 pressed"));
        const bool pressed = f2 >= 0;
        const bool boxAfterF2 =
            f2 >= 0 && std::any_of(lines.begin() + f2, lines.end(), [](const QString& l) { return l.startsWith(QLatin1String("box: ")); });
        // A close or a session end the job took before it chose to leave by
        // Esc: the window had to close by itself, after the save.
        const auto took = [&lines](const QString& what) {
            return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(what); });
        };
        const bool closed = took(QStringLiteral("close posted"));
        const bool sessionEnded = took(QStringLiteral("session end awaited"));
        const bool inWait = took(QStringLiteral("close posted while a call waits"))
                            || took(QStringLiteral("session end awaited while a call waits"));
        const bool closedInWait = lines.contains(QStringLiteral("close during a wait"));
        if (closed)
            countFault(ChaosPlan::Kind::Close);
        if (sessionEnded)
            countFault(ChaosPlan::Kind::SessionEnd);
        QString outcome;
        {
            std::lock_guard lock(mutex_);
            tally_->closed += closed ? 1 : 0;
            tally_->sessionEnded += sessionEnded ? 1 : 0;
            tally_->endedInWaits += inWait ? 1 : 0;
            tally_->closedInWaits += closedInWait ? 1 : 0;
            if (pressed) {
                tally_->attempts.push_back({op.index, round, r.invoice, r.due, r.salesperson});
                const bool open = !lines.filter(QStringLiteral("salesperson list: ")).filter(QStringLiteral("more to come")).isEmpty();
                (open ? tally_->listOpen : tally_->listWhole) += 1;
            }
            if (hung) {
                ++tally_->hung;
                outcome = QStringLiteral("HUNG: killed after %1 s").arg(setup_.jobTimeout);
            } else if (crashed) {
                ++tally_->crashed;
                outcome = QStringLiteral("CRASHED");
            } else if (!pressed) {
                ++tally_->beforeF2;
                outcome = killedByUs ? QStringLiteral("killed before F2") : QStringLiteral("ended before F2");
            } else if (killedByUs) {
                ++tally_->killed;
                outcome = QStringLiteral("killed after F2");
            } else if (boxAfterF2) {
                ++tally_->boxed;
                outcome = QStringLiteral("a box after F2");
            } else {
                ++tally_->written;
                outcome = QStringLiteral("written");
            }
            if (closed || sessionEnded)
                outcome += closed ? QStringLiteral(", its window closed during the save")
                                  : QStringLiteral(", its session ended during the save");
            if (closedInWait)
                outcome += QStringLiteral(" (CLOSE DURING A WAIT)");
        }
        const QString record = QStringLiteral("[%1] round %2: FL %3, due %4, salesperson %5: %6 | %7%8\n")
                                   .arg(seconds(clock_.elapsed()))
                                   .arg(round)
                                   .arg(r.invoice)
                                   .arg(r.due.toString(Qt::ISODate))
                                   .arg(r.salesperson)
                                   .arg(outcome, lines.join(QStringLiteral(" | ")), ended(*job));
        log.write(record.toUtf8());
        log.flush();
        if (hung || crashed || closedInWait)
            say(QStringLiteral("operator %1 (machine %2): %3").arg(op.index).arg(machine.index).arg(record.trimmed()));
    }
}

bool ChaosDriver::signalLocked(const Operator& op, int signal) const
{
    // The id is let go under this lock once the program's end was seen;
    // until then it may already be reaped, and the number taken by another
    // process: only the job program is signalled, and only while it runs.
    return op.pid > 0 && !op.killedByUs
           && QFileInfo(QStringLiteral("/proc/%1/exe").arg(op.pid)).canonicalFilePath() == jobProgramPath_
           && ::kill(static_cast<pid_t>(op.pid), signal) == 0;
}

bool ChaosDriver::kill(Operator& op, const QString& when, bool counted)
{
    std::lock_guard lock(mutex_);
    if (!signalLocked(op, SIGKILL))
        return false;
    op.killedByUs = true;
    if (counted)
        countFault(ChaosPlan::Kind::Kill);
    say(QStringLiteral("[%1] operator %2 (machine %3): program killed %4")
            .arg(seconds(clock_.elapsed()))
            .arg(op.index)
            .arg(op.machine->index)
            .arg(when));
    return true;
}

bool ChaosDriver::endSession(Operator& op, JobProcess& job, const QString& when)
{
    // Said first, so that the job leaves the window to close by itself.
    job.tell("session end");
    std::lock_guard lock(mutex_);
    if (!signalLocked(op, SIGTERM))
        return false;
    say(QStringLiteral("[%1] operator %2 (machine %3): its session ended (SIGTERM) %4")
            .arg(seconds(clock_.elapsed()))
            .arg(op.index)
            .arg(op.machine->index)
            .arg(when));
    return true;
}

bool ChaosDriver::pause(Operator& op, int ms, const QString& when)
{
    std::lock_guard lock(mutex_);
    if (op.resumeAt || !signalLocked(op, SIGSTOP))
        return false;
    op.resumeAt = QDeadlineTimer(ms);
    op.pausedSince.start();
    countFault(ChaosPlan::Kind::Pause);
    say(QStringLiteral("[%1] operator %2 (machine %3): program stopped %4, for %5")
            .arg(seconds(clock_.elapsed()))
            .arg(op.index)
            .arg(op.machine->index)
            .arg(when, seconds(ms)));
    return true;
}

void ChaosDriver::resumeLocked(Operator& op)
{
    if (!op.resumeAt)
        return;
    // The program's end is seen under this lock, and its pause ended then:
    // a program still paused here has not been reaped.
    if (op.pid > 0)
        ::kill(static_cast<pid_t>(op.pid), SIGCONT);
    op.pausedMs += op.pausedSince.elapsed();
    op.resumeAt.reset();
    say(QStringLiteral("[%1] operator %2 (machine %3): program continued")
            .arg(seconds(clock_.elapsed()))
            .arg(op.index)
            .arg(op.machine->index));
}

qint64 ChaosDriver::pausedMsLocked(const Operator& op)
{
    return op.pausedMs + (op.resumeAt ? op.pausedSince.elapsed() : 0);
}

int ChaosDriver::slowLedgerMs() const
{
    return 2 * setup_.timeouts.request * 1000;
}

void ChaosDriver::die(Machine& machine)
{
    // Past every deadline of a save it was making, and a little more.
    const int downMs = (announcementSpan(setup_.timeouts) + 2) * 1000;
    {
        std::lock_guard lock(mutex_);
        machine.dying = false;
        machine.upAt = QDeadlineTimer(downMs);
        // Its links stay silent, the server holding their attachments, as
        // long as it is down.
        machine.silenceLengthMs = downMs;
        if (machine.silenceEnds)
            machine.silenceEnds = QDeadlineTimer(downMs);
    }
    countFault(ChaosPlan::Kind::DeadMachine);
    say(QStringLiteral("[%1] machine %2: dead, down for %3")
            .arg(seconds(clock_.elapsed()))
            .arg(machine.index)
            .arg(seconds(downMs)));
    for (auto& op : operators_)
        if (op->machine == &machine)
            kill(*op, QStringLiteral("with its machine"), false);
}

void ChaosDriver::inject(const ChaosPlan::Fault& fault)
{
    Machine& machine = *machines_[static_cast<std::size_t>(fault.machine)];
    const QString at = QStringLiteral("[%1] ").arg(seconds(clock_.elapsed()));
    switch (fault.kind) {
    case ChaosPlan::Kind::Kill:
    case ChaosPlan::Kind::Pause:
    case ChaosPlan::Kind::Close:
    case ChaosPlan::Kind::SessionEnd: {
        Operator& op = *operators_[static_cast<std::size_t>(fault.operatorIndex)];
        const QString what = ChaosPlan::kindName(fault.kind);
        if (fault.inSave) {
            std::lock_guard lock(mutex_);
            op.armedKill = fault;
            say(at + QStringLiteral("operator %1 (machine %2): %3 armed for its next F2, %4 round trips on")
                         .arg(op.index)
                         .arg(machine.index)
                         .arg(what)
                         .arg(fault.roundTrips));
        } else if (fault.kind == ChaosPlan::Kind::Kill ? !kill(op, QStringLiteral("at once"))
                                                       : !pause(op, fault.lengthMs, QStringLiteral("at once"))) {
            std::lock_guard lock(mutex_);
            op.killAtStart = fault;
            say(at + QStringLiteral("operator %1 (machine %2): no program running, %3 armed for its next start")
                         .arg(op.index)
                         .arg(machine.index)
                         .arg(what));
        }
        return;
    }
    case ChaosPlan::Kind::DeadMachine: {
        if (fault.inSave) {
            std::lock_guard lock(mutex_);
            machine.armed = fault;
            say(at + QStringLiteral("machine %1: death armed for its next F2, %2 round trips on")
                         .arg(machine.index)
                         .arg(fault.roundTrips));
            return;
        }
        // Its links silent at once (counted as the death, not as a silence).
        machine.relay->silenceNow();
        machine.silencesSeen = machine.relay->silences();
        machine.silenceEnds = QDeadlineTimer(0);
        die(machine);
        return;
    }
    case ChaosPlan::Kind::SlowServer: {
        threeTimes(QStringLiteral("the server not made slow yet: "),
                   [this] { company_->setLedgerDelay(slowLedgerMs()); });
        slowEnds_ = QDeadlineTimer(fault.lengthMs);
        countFault(ChaosPlan::Kind::SlowServer);
        say(at + QStringLiteral("server slow for %1: the ledger's update takes %2")
                     .arg(seconds(fault.lengthMs), seconds(slowLedgerMs())));
        return;
    }
    case ChaosPlan::Kind::Cut:
    case ChaosPlan::Kind::Silence: {
        const bool cut = fault.kind == ChaosPlan::Kind::Cut;
        if (!cut)
            machine.silenceLengthMs = fault.lengthMs;
        if (fault.inSave) {
            std::lock_guard lock(mutex_);
            machine.armed = fault;
            say(at + QStringLiteral("machine %1: link %2 armed for its next F2, %3 round trips on")
                         .arg(machine.index)
                         .arg(cut ? QStringLiteral("cut") : QStringLiteral("silence"))
                         .arg(fault.roundTrips));
        } else if (cut) {
            // At the link's next request: an idle link has nothing to cut.
            machine.relay->cutAfterRoundTrip(machine.relay->roundTrips());
            say(at + QStringLiteral("machine %1: link cut at its next request").arg(machine.index));
        } else if (machine.relay->silenceNow() == 0) {
            // Nothing open: the link goes silent at its next request.
            machine.relay->silenceAfterRoundTrip(machine.relay->roundTrips());
            say(at + QStringLiteral("machine %1: link silent at its next request").arg(machine.index));
        }
        watch();
        return;
    }
    case ChaosPlan::Kind::Restart: {
        say(at + QStringLiteral("server stopped for %1").arg(seconds(fault.lengthMs)));
        server_->pause();
        countFault(ChaosPlan::Kind::Restart);
        watchFor(fault.lengthMs);
        // A port taken meanwhile or a slow start: tried again.
        threeTimes(QStringLiteral("server not back yet: "), [this] { server_->resume(); });
        say(QStringLiteral("[%1] server back").arg(seconds(clock_.elapsed())));
        // The plain login's attachment went with the server.
        putUpLookAlike();
        return;
    }
    }
}

void ChaosDriver::watch()
{
    watchPrograms();
    for (auto& m : machines_) {
        const QString at = QStringLiteral("[%1] machine %2: ").arg(seconds(clock_.elapsed())).arg(m->index);
        const long long cuts = m->relay->cuts();
        if (cuts > m->cutsSeen) {
            countFault(ChaosPlan::Kind::Cut, static_cast<int>(cuts - m->cutsSeen));
            m->cutsSeen = cuts;
            say(at + QStringLiteral("link cut"));
        }
        const long long silences = m->relay->silences();
        bool dies = false;
        {
            std::lock_guard lock(mutex_);
            dies = m->dying;
        }
        if (silences > m->silencesSeen) {
            const long long bitten = silences - m->silencesSeen;
            m->silencesSeen = silences;
            if (dies) {
                // The death armed at its F2: the silence is its own.
                m->silenceEnds = QDeadlineTimer(0);
                die(*m);
            } else {
                countFault(ChaosPlan::Kind::Silence, static_cast<int>(bitten));
                m->silenceEnds = QDeadlineTimer(m->silenceLengthMs);
                say(at + QStringLiteral("link silent, for %1").arg(seconds(m->silenceLengthMs)));
            }
        }
        bool up = false;
        {
            std::lock_guard lock(mutex_);
            if (m->upAt && m->upAt->hasExpired()) {
                m->upAt.reset();
                up = true;
            }
        }
        if (up)
            say(at + QStringLiteral("up again"));
        if (m->silenceEnds && m->silenceEnds->hasExpired()) {
            m->silenceEnds.reset();
            say(at + QStringLiteral("silence ended, %1 silenced connections closed").arg(m->relay->endSilenced()));
        }
    }
}

void ChaosDriver::watchPrograms()
{
    {
        std::lock_guard lock(mutex_);
        for (auto& op : operators_)
            if (op->resumeAt && op->resumeAt->hasExpired())
                resumeLocked(*op);
    }
    if (slowEnds_ && slowEnds_->hasExpired()) {
        try {
            company_->setLedgerDelay(0);
            slowEnds_.reset();
            say(QStringLiteral("[%1] server fast again").arg(seconds(clock_.elapsed())));
        } catch (const std::exception& e) {
            // Down for a restart: tried again at the next look.
            say(QStringLiteral("the server not made fast yet: ") + QString::fromUtf8(e.what()));
        }
    }
}

void ChaosDriver::watchFor(qint64 ms)
{
    // A moment already past (a restart outlasted the next fault's moment)
    // is now: a negative time would never expire.
    QDeadlineTimer until(std::max<qint64>(ms, 0));
    do {
        watch();
        QThread::msleep(static_cast<unsigned long>(std::clamp<qint64>(until.remainingTime(), 0, 50)));
    } while (!until.hasExpired());
}

void ChaosDriver::stopInjecting()
{
    stopping_ = true;
    std::lock_guard lock(mutex_);
    for (auto& m : machines_) {
        m->armed.reset();
        m->relay->cutAfterRoundTrip(-1);
        m->relay->silenceAfterRoundTrip(-1);
    }
    for (auto& op : operators_) {
        op->armedKill.reset();
        op->killAtStart.reset();
        resumeLocked(*op);
    }
    for (auto& m : machines_) {
        m->dying = false;
        m->upAt.reset();
    }
}

void ChaosDriver::threeTimes(const QString& notYet, const std::function<void()>& step)
{
    for (int attempt = 1;; ++attempt) {
        try {
            step();
            return;
        } catch (const std::exception& e) {
            if (attempt == 3)
                throw;
            say(notYet + QString::fromUtf8(e.what()));
            watchFor(1000);
        }
    }
}

void ChaosDriver::putUpLookAlike()
{
    lookAlike_.reset();
    const TestEnv::Server& s = server_->settings();
    // A server just back may still refuse a moment.
    threeTimes(QStringLiteral("the plain login's look-alike not put up yet: "), [this, &s] {
        lookAlike_ = company_->announceAs({s.user, s.userPassword}, FaultDriver::lookAlikeValues().back());
    });
}

void ChaosDriver::waitForAnnouncements()
{
    // An announcement that is not a dead save's may keep the trigger off
    // for its save; past its deadline, any connection may take it down.
    const int span = announcementSpan(setup_.timeouts);
    QElapsedTimer waited;
    waited.start();
    QDeadlineTimer limit((span + 30) * 1000LL);
    FaultCompany::Announcements seen;
    for (;;) {
        seen = company_->announcementsAsRead();
        const QDateTime now = serverTime(seen.serverTime);
        const bool allPast = std::all_of(seen.deadlines.begin(), seen.deadlines.end(), [&](const QString& text) {
            const QDateTime deadline = serverTime(text);
            return deadline.isValid() && now.isValid() && deadline < now;
        });
        if (allPast || limit.hasExpired())
            break;
        QThread::sleep(1);
    }
    say(QStringLiteral("[%1] %2 announcements on the server, every deadline %3 (waited %4)")
            .arg(seconds(clock_.elapsed()))
            .arg(seen.values.size())
            .arg(limit.hasExpired() ? QStringLiteral("NOT passed: %1").arg(seen.values.join(QStringLiteral(", ")))
                                    : QStringLiteral("passed"))
            .arg(seconds(waited.elapsed())));
}

void ChaosDriver::lastStarts()
{
    for (auto& m : machines_) {
        JobProcess start(setup_.jobProgram, {QStringLiteral("start"), m->entry, kCompany, m->log}, m->env);
        bool hung = false;
        QElapsedTimer started;
        started.start();
        while (!start.waitForEnd(200)) {
            if (!hung && started.elapsed() > setup_.jobTimeout * 1000LL) {
                hung = true;
                start.kill();
            }
        }
        if (hung) {
            std::lock_guard lock(mutex_);
            ++tally_->hung;
        }
        say(QStringLiteral("[%1] machine %2, its last start: %3%4%5")
                .arg(seconds(clock_.elapsed()))
                .arg(m->index)
                .arg(start.lines().join(QStringLiteral(" | ")), ended(start),
                     hung ? QStringLiteral(" (HUNG: killed after %1 s)").arg(setup_.jobTimeout) : QString()));
    }
}

ChaosDriver::Result ChaosDriver::check()
{
    std::vector<ChaosChecker::Invoice> invoices;
    for (const auto& [id, made] : made_)
        invoices.push_back({id, made, company_->state(id)});
    std::vector<ChaosChecker::Machine> machines;
    for (auto& m : machines_) {
        machines.push_back(ChaosChecker::Machine::read(m->stateHome));
        if (!machines.back().others.isEmpty())
            say(QStringLiteral("machine %1: other files in pendientes/ (no record, no debt): %2")
                    .arg(m->index)
                    .arg(machines.back().others.join(QLatin1Char(' '))));
    }
    const bool active = company_->triggerActive();

    std::lock_guard lock(mutex_);
    const Tally& t = *tally_;
    Result result;
    result.report = ChaosChecker(plan_, t.attempts).judge(active, invoices, machines);
    result.report.counts.programsHung = t.hung;
    result.report.counts.programsCrashed = t.crashed;
    result.saves = static_cast<int>(t.attempts.size());
    QStringList kinds;
    for (ChaosPlan::Kind kind : ChaosPlan::allKinds()) {
        const int n = faultsMade_[static_cast<int>(kind)];
        result.faults += n;
        kinds << QStringLiteral("%1 %2").arg(ChaosPlan::kindName(kind)).arg(n);
    }
    say(QStringLiteral("faults made: ") + kinds.join(QStringLiteral(", ")));
    result.report.counts.closesDuringWaits = t.closedInWaits;
    say(QStringLiteral("%1 jobs: %2 ended before F2, %3 saves (F2 pressed): %4 written, %5 answered with a box, "
                       "%6 killed after F2 (%7 windows closed and %8 sessions ended during their save, %9 of them "
                       "while a call waited); %10 hung, %11 crashed or failed")
            .arg(t.jobs)
            .arg(t.beforeF2)
            .arg(result.saves)
            .arg(t.written)
            .arg(t.boxed)
            .arg(t.killed)
            .arg(t.closed)
            .arg(t.sessionEnded)
            .arg(t.endedInWaits)
            .arg(t.hung)
            .arg(t.crashed));
    say(QStringLiteral("the salesperson list (%1 active): partly read, its cursor open, at %2 saves' F2, read whole at %3")
            .arg(setup_.salespersons)
            .arg(t.listOpen)
            .arg(t.listWhole));
    for (const QString& finding : result.report.findings)
        say(finding);
    if (const QString others = result.report.othersLine(); !others.isEmpty())
        say(others);
    result.lastLine = result.report.lastLine(result.saves, result.faults, plan_.seed());
    say(result.lastLine);
    return result;
}

ChaosDriver::Result ChaosDriver::run()
{
    const ChaosPlan::Shape& shape = setup_.shape;
    say(QStringLiteral("seed %1: %2 s of chaos, %3 operators on %4 machines, %5 invoices (FL 1 .. %6 hot), %7 "
                       "faults planned; lock %8 s, connect %9 s, request %10 s")
            .arg(plan_.seed())
            .arg(shape.seconds)
            .arg(plan_.operators())
            .arg(shape.machines)
            .arg(shape.invoices)
            .arg(shape.hotInvoices)
            .arg(plan_.faults().size())
            .arg(setup_.timeouts.lock)
            .arg(setup_.timeouts.connect)
            .arg(setup_.timeouts.request));
    putUpLookAlike();
    say(QStringLiteral("%1 holds MODFACTURA_GRABANDO = '%2' on an attachment of its own throughout")
            .arg(server_->settings().user, FaultDriver::lookAlikeValues().back()));
    clock_.start();
    for (auto& op : operators_) {
        Operator* o = op.get();
        op->thread.reset(QThread::create([this, o] { operate(*o); }));
        op->thread->start();
    }
    for (const ChaosPlan::Fault& fault : plan_.faults()) {
        watchFor(fault.atMs - clock_.elapsed());
        inject(fault);
    }
    watchFor(shape.seconds * 1000LL - clock_.elapsed());

    stopInjecting();
    if (slowEnds_) {
        threeTimes(QStringLiteral("the server not made fast yet: "), [this] { company_->setLedgerDelay(0); });
        slowEnds_.reset();
    }
    say(QStringLiteral("[%1] no more faults; the operators finish their jobs").arg(seconds(clock_.elapsed())));
    for (auto& op : operators_)
        while (!op->thread->wait(50))
            watch();
    for (auto& m : machines_)
        m->relay->endSilenced();
    say(QStringLiteral("[%1] every operator done, every link restored").arg(seconds(clock_.elapsed())));
    waitForAnnouncements();
    // Up still, or the run did not check what it says.
    if (company_->lookAlikes() != 1)
        throw std::runtime_error(QStringLiteral("%1 look-alike announcements of plain logins on the server at the end, "
                                                "not the one put up")
                                     .arg(company_->lookAlikes())
                                     .toStdString());
    lastStarts();
    Result result = check();
    lookAlike_.reset();
    return result;
}
