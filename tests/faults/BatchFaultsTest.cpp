// The program's list command killed (SIGKILL) at every round trip of the
// middle invoice of a list of three, through a relay that counts the link's
// round trips and kills the program as a request of the chosen one goes
// out (the request dropped, the link cut), on a private server of its own.
// After each kill: every invoice's row and ledger wholly changed or wholly
// as they were, none written with the trigger running; the report left by
// the killed run true up to its last line, and that line whole; then the
// same list run again on the same machine pays the killed run's debt (the
// trigger active, no debt left), writes what the killed run had not, says
// "sin cambios" for what it had, and ends with status 0.
#include "FaultCompany.h"
#include "FaultDriver.h"
#include "JobInstallation.h"
#include "PrivateServer.h"
#include "RttProxy.h"

#include <ResultReport.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <vector>

#ifndef MF_FAULTS_WORK_DIR
#error "MF_FAULTS_WORK_DIR must name the folder the runs work in"
#endif
#ifndef MF_SOURCE_DIR
#error "MF_SOURCE_DIR must name the project's source folder"
#endif
#ifndef MF_PROGRAM
#error "MF_PROGRAM must name the program"
#endif

// A text as it reads in a failure's message.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

const QString kCompany = QStringLiteral("LOTE");
// One millisecond each way: each request counts as one round trip.
constexpr std::chrono::microseconds kOneWay{1000};

// What a run's report says of each row, in the list's order; whole: its
// last line ends as a line does.
struct Report {
    QStringList outcomes;
    bool whole = true;
    bool exists = false;
};

Report reportOf(const QString& list)
{
    Report report;
    QFile file(ResultReport::pathFor(list));
    if (!file.open(QIODevice::ReadOnly))
        return report;
    report.exists = true;
    const QByteArray bytes = file.readAll();
    report.whole = bytes.isEmpty() || bytes.endsWith("\r\n");
    QList<QByteArray> lines = bytes.split('\n');
    if (!report.whole || lines.last().isEmpty())
        lines.removeLast(); // the part after the last line's end
    for (qsizetype i = 1; i < lines.size(); ++i) // the header aside
        report.outcomes << QString::fromUtf8(lines[i]).trimmed().section(QLatin1Char(';'), 4);
    return report;
}

// Rows of the report on the disk now; -1 before the report exists.
int reportedRows(const QString& list)
{
    const Report r = reportOf(list);
    return r.exists ? static_cast<int>(r.outcomes.size()) : -1;
}

// Three invoices of their own, the list that changes them, a machine of its
// own (its state folder) that runs the command.
struct ListOfThree {
    std::vector<int> ids;
    std::vector<InvoiceState> before;
    QString list;
    QString stateHome;
    QDate due(std::size_t i) const { return QDate(2014, 2, 1).addDays(ids[i]); }
    int salesperson(std::size_t i) const { return 2 + (ids[i] + static_cast<int>(i)) % 4; }
};

class BatchKill {
public:
    explicit BatchKill(const QString& workDir) : work_(QDir(workDir).absolutePath())
    {
        QDir().mkpath(work_);
        server_ = std::make_unique<PrivateServer>(QStringLiteral(MF_SOURCE_DIR "/scripts/fbserver"),
                                                  work_ + QStringLiteral("/server"));
        server_->stop(); // a run stopped halfway may have left it up
        for (const QString& left : QDir(work_).entryList({QStringLiteral("run-*"), QStringLiteral("company")}, QDir::Dirs))
            QDir(work_ + QLatin1Char('/') + left).removeRecursively();
        server_->start();
        company_ = std::make_unique<FaultCompany>(*server_, QStringLiteral(MF_SOURCE_DIR),
                                                  work_ + QStringLiteral("/company"), kCompany);
        relay_ = std::make_unique<RttProxy>("127.0.0.1", server_->settings().port, kOneWay, std::chrono::hours(2));
        JobInstallation(work_).install(company_->entry(relay_->port()));
    }
    ~BatchKill()
    {
        relay_.reset();
        try {
            server_->stop();
        } catch (const std::exception&) {
        }
    }

    FaultCompany& company() { return *company_; }
    RttProxy& relay() { return *relay_; }

    ListOfThree newList()
    {
        ListOfThree run;
        const QString folder = work_ + QStringLiteral("/run-%1").arg(nextId_);
        QDir().mkpath(folder);
        run.stateHome = folder + QStringLiteral("/state");
        run.list = folder + QStringLiteral("/cambios.csv");
        QByteArray text = "prefijo;numero;vence;vendedor\r\n";
        for (std::size_t i = 0; i < 3; ++i) {
            run.ids.push_back(nextId_++);
            company_->addInvoice(run.ids[i]);
            run.before.push_back(company_->state(run.ids[i]));
            text += "FL;" + QByteArray::number(run.ids[i]) + ';' + run.due(i).toString(QStringLiteral("dd/MM/yyyy")).toUtf8()
                + ';' + QByteArray::number(run.salesperson(i)) + "\r\n";
        }
        QFile file(run.list);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            throw std::runtime_error("cannot write " + run.list.toStdString());
        return run;
    }

    // The command on the list through the relay, as a machine runs it; the
    // password on its standard input. Its exit status, -1 when it did not
    // end by itself (killed, or still running after a minute).
    int run(const ListOfThree& list, const std::function<void(qint64 pid, long long base)>& started = {})
    {
        QProcess process;
        process.setProcessEnvironment(JobInstallation(work_).environment(list.stateHome, {}, server_->settings()));
        process.setProcessChannelMode(QProcess::MergedChannels);
        const long long base = relay_->roundTrips();
        process.start(QStringLiteral(MF_PROGRAM), {company_->entry(relay_->port()), server_->settings().sysdbaUser,
                                                   kCompany, QStringLiteral("--lote"), list.list,
                                                   QStringLiteral("--clave-stdin")});
        if (!process.waitForStarted(10000))
            throw std::runtime_error("the program did not start");
        if (started)
            started(process.processId(), base);
        process.write(server_->settings().sysdbaPassword.toUtf8() + '\n');
        process.closeWriteChannel();
        const bool ended = process.waitForFinished(60000);
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        relay_->setRequestGate(nullptr);
        output_ = QString::fromUtf8(process.readAll());
        return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    const QString& output() const { return output_; }

private:
    QString work_;
    std::unique_ptr<PrivateServer> server_;
    std::unique_ptr<FaultCompany> company_;
    std::unique_ptr<RttProxy> relay_;
    int nextId_ = 1;
    QString output_;
};

enum class Held { Before, Target, Half };

std::ostream& operator<<(std::ostream& os, Held held)
{
    return os << (held == Held::Before ? "as it was" : held == Held::Target ? "written" : "half written");
}

Held heldBy(const ListOfThree& list, std::size_t i, const InvoiceState& now)
{
    const auto ledgerAll = [&](const QDate& d) {
        return std::all_of(now.ledgerDue.begin(), now.ledgerDue.end(), [&](const QDate& x) { return x == d; });
    };
    if (now.due == list.due(i) && now.salesperson == list.salesperson(i) && ledgerAll(list.due(i)))
        return Held::Target;
    if (now.due == list.before[i].due && now.salesperson == list.before[i].salesperson
        && now.ledgerDue == list.before[i].ledgerDue)
        return Held::Before;
    return Held::Half;
}

TEST(BatchFaultsTest, killedAtEveryRoundTripOfTheMiddleInvoiceLeavesEachInvoiceWholeAndTheReportTrue)
{
    BatchKill lab(QStringLiteral(MF_FAULTS_WORK_DIR "/lote"));

    // The run without a fault: the requests it sends, each with the rows
    // its report held on the disk as it went out. A row reaches the disk
    // before the next invoice is touched, so the middle invoice's requests
    // are those sent while the report held one row.
    std::mutex mutex;
    std::vector<std::pair<long long, int>> requests;
    const ListOfThree measured = lab.newList();
    const int status = lab.run(measured, [&](qint64, long long base) {
        lab.relay().setRequestGate([&, base](long long soFar) {
            const std::lock_guard lock(mutex);
            requests.emplace_back(soFar - base, reportedRows(measured.list));
            return true;
        });
    });
    ASSERT_EQ(status, 0) << lab.output().toStdString();
    ASSERT_EQ(reportOf(measured.list).outcomes, QStringList(3, QStringLiteral("escrita")));
    std::vector<long long> middle;
    long long third = -1; // the last invoice's first request
    for (const auto& [k, rows] : requests) {
        if (rows == 1)
            middle.push_back(k);
        if (rows == 2 && third < 0)
            third = k;
    }
    ASSERT_GE(middle.size(), 4u) << "the middle invoice's save sent " << middle.size() << " requests";
    ASSERT_GT(third, middle.back());
    // Killed at each of the middle invoice's requests, and once its last
    // answer and its report row are in, as the next invoice's first goes.
    std::vector<long long> kills = middle;
    kills.push_back(third);

    for (const long long k : kills) {
        SCOPED_TRACE("killed as request " + std::to_string(k + 1) + " of the run went out");
        const ListOfThree list = lab.newList();
        std::atomic<bool> fired{false};
        std::atomic<int> rowsAtKill{-2};
        lab.run(list, [&](qint64 pid, long long base) {
            lab.relay().setRequestGate([&, pid, base, k](long long soFar) {
                if (fired || soFar < base + k)
                    return true;
                rowsAtKill = reportedRows(list.list);
                fired = true;
                ::kill(static_cast<pid_t>(pid), SIGKILL);
                return false; // the request dropped, the link cut
            });
        });
        ASSERT_TRUE(fired) << lab.output().toStdString();
        ASSERT_EQ(rowsAtKill, k == third ? 2 : 1) << "the kill did not fall where the run without a fault had it";

        // What the killed run left: each invoice whole, the report true.
        std::vector<Held> held;
        for (std::size_t i = 0; i < 3; ++i) {
            const InvoiceState now = lab.company().state(list.ids[i]);
            held.push_back(heldBy(list, i, now));
            EXPECT_NE(held[i], Held::Half) << "invoice " << list.ids[i] << " half written";
            EXPECT_EQ(now.auditRows, list.before[i].auditRows) << "invoice " << list.ids[i] << " ran the trigger";
        }
        EXPECT_EQ(held[0], Held::Target);
        EXPECT_EQ(held[2], Held::Before);
        const Report killed = reportOf(list.list);
        EXPECT_TRUE(killed.whole);
        ASSERT_EQ(killed.outcomes.size(), rowsAtKill.load());
        for (qsizetype i = 0; i < killed.outcomes.size(); ++i) {
            EXPECT_EQ(killed.outcomes[i], QStringLiteral("escrita")) << "row " << i + 1;
            EXPECT_EQ(held[static_cast<std::size_t>(i)], Held::Target) << "the report says row " << i + 1 << " was written";
        }

        // The next run on the same machine: the debt paid, the rest written.
        ASSERT_EQ(lab.run(list), 0) << lab.output().toStdString();
        EXPECT_TRUE(lab.company().triggerActive());
        EXPECT_EQ(FaultDriver::debtsRecorded(list.stateHome), 0);
        QStringList expected;
        for (std::size_t i = 0; i < 3; ++i) {
            const InvoiceState now = lab.company().state(list.ids[i]);
            EXPECT_EQ(heldBy(list, i, now), Held::Target) << "invoice " << list.ids[i];
            EXPECT_EQ(now.auditRows, list.before[i].auditRows) << "invoice " << list.ids[i] << " ran the trigger";
            expected << (held[i] == Held::Target ? QStringLiteral("sin cambios") : QStringLiteral("escrita"));
        }
        EXPECT_EQ(reportOf(list.list).outcomes, expected) << lab.output().toStdString();
        // Each kill starts from an active trigger.
        if (!lab.company().triggerActive())
            lab.company().setTriggerActive(true);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
