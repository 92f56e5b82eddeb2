// Round trips of the operator's job over the link to the server, counted by
// a relay between the real window and the private server:
// connect, lookup, save with the end of the program, and the whole job,
// each against its goal. Counting is deterministic, so this is not a timed
// test. With MF_RTT_TRACE=1 each step also prints its statements, with the
// count at the moment each was sent, and each request through the relay
// with the calls that were waiting for its answer.
//
// A connection asks the server once what it is connected to and whether
// the trigger was left off by saves that died (one executable block in the
// read transaction): that is the connect's eighth round trip.
//
// A connection's first lookup prepares its two selects, one round trip
// each, which no call of the client sends together with anything else: the
// lookup's goal holds from the second lookup of a connection on (checked
// apart), and the first one, and the whole job with it, are held to what
// the data layer reaches (the limit beside each goal).
#include "RecordingPresenter.h"
#include "RttProxy.h"
#include "TurnTracer.h"
#include "WindowJob.h"

#include <Application.h>
#include <ClientDataSet.h>
#include <DBLookupComboBox.h>
#include <SqlConnection.h>
#include <TestEnv.h>
#include <Tfdm.h>
#include <TfModFactura.h>

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

const QString kCompany = QStringLiteral("EMP");

// The goals, in round trips, and the most each step may take: the goal,
// or where it cannot be reached, what is (see above). A lookup may add one
// for each further packet of the salesperson list that showing the
// invoice's salesperson needs, and the whole job with it.
struct Goal {
    const char* step;
    long long goal;
    long long most;
    bool plusFurtherPackets;
};
const Goal kGoals[] = {
    {"connect", 8, 8, false},
    {"lookup", 2, 4, true}, // a connection's first: its two prepares
    {"save", 7, 7, false},
    {"whole job", 18, 19, true},
};
const Goal kLookupAgain = {"lookup again", 2, 2, true};

constexpr std::chrono::microseconds kOneWay{2000};

} // namespace

class RoundTripTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wholeJobWithinTheGoals_data();
    void wholeJobWithinTheGoals();
    void lookupOnAPreparedConnectionWithinTheGoal_data() { wholeJobWithinTheGoals_data(); }
    void lookupOnAPreparedConnectionWithinTheGoal();

private:
    void fillLogin(WindowJob& job);
    long long count() const { return proxy->roundTrips(); }

    QTemporaryDir dir;
    QString directEntry;
    std::unique_ptr<RttProxy> proxy;
    std::unique_ptr<TurnTracer> tracer;
    std::unique_ptr<RecordingPresenter> boxes;
    std::unique_ptr<Tfdm> dm;
    std::unique_ptr<TfModFactura> w;
    QStringList trace;
};

void RoundTripTest::initTestCase()
{
    TestEnv::isolateEmbeddedEngine();
    QVERIFY2(TestEnv::serverAvailable(), "the private Firebird server is not running");
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    qputenv("VALMORA_REGISTRY", QByteArray("/nonexistent/registry.reg"));
}

void RoundTripTest::init()
{
    QVERIFY(dir.isValid());
    // A folder of its own for each run: the run before ended as the
    // program does, leaving its attachment to the process's end.
    static int run = 0;
    const QString root = dir.filePath(QString::number(++run));
    QDir().mkpath(root);
    directEntry = TestEnv::createCompany(root, kCompany);
    // A short delay each way, like any real link's: a request the client
    // writes in two pieces without waiting in between then always reaches
    // the relay before the answer to its first piece, and counts once.
    proxy = std::make_unique<RttProxy>("127.0.0.1", TestEnv::server().port, kOneWay);
    boxes = std::make_unique<RecordingPresenter>();
    dm = std::make_unique<Tfdm>(Application::instance()->waits());
    w = std::make_unique<TfModFactura>(*dm);
    trace.clear();
    if (qEnvironmentVariable("MF_RTT_TRACE") == QLatin1String("1")) {
        tracer = std::make_unique<TurnTracer>(*proxy);
        dm->Valmora->setStatementObserver([this](const QByteArray& sql) {
            trace << QStringLiteral("  at %1: %2").arg(count()).arg(QString::fromLatin1(sql.left(100)));
        });
    }
    w->show();
}

void RoundTripTest::cleanup()
{
    w.reset();
    dm.reset();
    boxes.reset();
    tracer.reset();
    proxy.reset();
}

void RoundTripTest::wholeJobWithinTheGoals_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("salesperson");
    QTest::addColumn<int>("furtherPackets");
    QTest::addColumn<QString>("savedSalesperson"); // WindowJob moves to the next code
    QTest::newRow("salesperson in the first packet") << "FV" << "100" << "Andrés Peñalosa" << 0 << "2";
    QTest::newRow("salesperson in the second packet") << "FV" << "102" << "Vendedor 140" << 1 << "41";
}

void RoundTripTest::wholeJobWithinTheGoals()
{
    QFETCH(QString, prefix);
    QFETCH(QString, number);
    QFETCH(QString, salesperson);
    QFETCH(int, furtherPackets);
    QFETCH(QString, savedSalesperson);

    WindowJob job(*w);
    fillLogin(job);
    QMap<QString, long long> counts;
    long long mark = count();
    const auto step = [&](const char* name) {
        const long long now = count();
        counts[QLatin1String(name)] = now - mark;
        trace << QStringLiteral("%1: %2 round trips").arg(QLatin1String(name)).arg(now - mark);
        if (tracer)
            for (const std::string& line : tracer->take())
                trace << QString::fromStdString(line);
        mark = now;
    };
    const long long start = count();

    job.connect();
    step("connect");
    QVERIFY(dm->Valmora->connected());
    QVERIFY(w->CVendedor->active());

    job.lookUp(prefix, number);
    step("lookup");
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    QCOMPARE(w->Vend->editor()->property("text").toString(), salesperson);

    job.changeDueDateAndSalesperson();
    step("change");

    // The save, then the end of the program: the window closes, then the
    // data module, which closes the connection.
    job.save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join(QLatin1Char('|'))));
    QVERIFY(!w->isVisible());
    // As Program::run ends the process.
    w.reset();
    dm->Valmora->leaveAtExit();
    dm.reset();
    step("save");
    counts[QStringLiteral("whole job")] = count() - start;

    for (const QString& line : std::as_const(trace))
        std::printf("%s\n", qPrintable(line));
    QVERIFY(proxy->connections() >= 1);
    // The write went through: the relay forwarded the whole job.
    const QString saved = TestEnv::isql(TestEnv::databasePath(directEntry, kCompany),
                                        QStringLiteral("set list on; select VEND_COD from FACTURAS where PREF_PRE = '%1' "
                                                       "and FACT_NUMERO = '%2';")
                                            .arg(prefix, number));
    QCOMPARE(saved.simplified(), QStringLiteral("VEND_COD ") + savedSalesperson);

    QStringList over;
    for (const Goal& goal : kGoals) {
        const long long extra = goal.plusFurtherPackets ? furtherPackets : 0;
        const long long got = counts.value(QLatin1String(goal.step), -1);
        std::printf("%-10s %3lld round trips (goal <= %lld, limit %lld)\n", goal.step, got, goal.goal + extra,
                    goal.most + extra);
        if (got > goal.most + extra)
            over << QStringLiteral("%1: %2 > %3").arg(QLatin1String(goal.step)).arg(got).arg(goal.most + extra);
    }
    std::fflush(stdout);
    QVERIFY2(over.isEmpty(), qPrintable(QStringLiteral("above the limits: ") + over.join(QStringLiteral(", "))));
}

void RoundTripTest::fillLogin(WindowJob& job)
{
    // Through the relay: the same server, reached on the relay's port.
    const QString folder = directEntry.section(QLatin1Char(':'), 1);
    job.fillLogin(QStringLiteral("127.0.0.1/%1:%2").arg(proxy->port()).arg(folder), kCompany,
                  TestEnv::server().sysdbaUser, TestEnv::server().sysdbaPassword);
}

void RoundTripTest::lookupOnAPreparedConnectionWithinTheGoal()
{
    QFETCH(QString, prefix);
    QFETCH(QString, number);
    QFETCH(QString, salesperson);
    QFETCH(int, furtherPackets);
    WindowJob job(*w);
    fillLogin(job);
    job.connect();
    // Another invoice first, whose salesperson is in the list's first
    // packet: the selects are prepared, the list stays at one packet.
    job.lookUp(QStringLiteral("FV"), QStringLiteral("101"));
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    const long long mark = count();
    job.lookUp(prefix, number);
    const long long got = count() - mark;
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    QCOMPARE(w->Vend->editor()->property("text").toString(), salesperson);
    const long long most = kLookupAgain.most + furtherPackets;
    std::printf("%-12s %3lld round trips (goal <= %lld)\n", kLookupAgain.step, got, most);
    std::fflush(stdout);
    QVERIFY2(got <= most, qPrintable(QStringLiteral("lookup again: %1 > %2").arg(got).arg(most)));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    RoundTripTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "RoundTripTest.moc"
