// A debt against a copy of its database: a second private server serves a
// copy of the company file at the very path where the first server serves
// the original, so both name the database alike (file name and creation
// date). A save through the first server left its trigger off and a debt;
// a connection through the second must not pay the debt on the copy, and
// the first server's connection pays it on the original.
#include "Operator.h"
#include "RecordingPresenter.h"

#include <Application.h>
#include <ClientDataSet.h>
#include <CompanyReads.h>
#include <DataSetProvider.h>
#include <DatabaseError.h>
#include <ErrorLog.h>
#include <InvoiceSave.h>
#include <SaveJournal.h>
#include <SqlConnection.h>
#include <TestEnv.h>
#include <Tfdm.h>
#include <TriggerSwitch.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include <unistd.h>

#ifndef MF_COPY_SERVER_DIR
#error "MF_COPY_SERVER_DIR must name the folder of the second server"
#endif

namespace {

const QString kCompany = QStringLiteral("EMP");

QString fbserverScript()
{
    return TestEnv::sourceDirectory() + QStringLiteral("/scripts/fbserver");
}

struct Run {
    int exitCode = -1;
    QString output;
};

Run runProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("%1 did not end: %2").arg(program, QString::fromLocal8Bit(process.readAll()))};
    }
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll()).trimmed()};
}

// The second server: scripts/fbserver started inside a mount namespace of
// its own, where the copy's file is bind-mounted over the original's path.
// The daemon keeps the namespace; stopping it ends both, whatever way the
// test ends (and the ctest cleanup entry stops it should this process die).
class CopyServer {
public:
    CopyServer() { stop(); }
    ~CopyServer() { stop(); }
    CopyServer(const CopyServer&) = delete;
    CopyServer& operator=(const CopyServer&) = delete;

    // Why this machine cannot make such a server, or nothing when it can.
    static QString whyNot()
    {
        if (::geteuid() != 0)
            return QStringLiteral("a private mount namespace needs root");
        const Run probe = runProcess(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                                                 QStringLiteral("private"), QStringLiteral("true")});
        if (probe.exitCode != 0)
            return QStringLiteral("unshare --mount failed: ") + probe.output;
        return {};
    }

    // Serves COPY at the path ORIGINAL; throws with the tools' own words.
    void start(const QString& copy, const QString& original)
    {
        const QString script = QStringLiteral("mount --bind \"$1\" \"$2\" || exit 97; exec \"$3\" start \"$4\"");
        const Run run = runProcess(QStringLiteral("unshare"),
                                   {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                    QStringLiteral("bash"), QStringLiteral("-c"), script, QStringLiteral("bash"), copy,
                                    original, fbserverScript(), folder()});
        if (run.exitCode != 0)
            throw std::runtime_error(QStringLiteral("the second server did not start (exit %1): %2")
                                         .arg(run.exitCode)
                                         .arg(run.output)
                                         .toStdString());
        settings_ = TestEnv::readServerEnv(folder() + QStringLiteral("/server.env"));
    }
    void stop() { runProcess(QStringLiteral("bash"), {fbserverScript(), QStringLiteral("stop"), folder()}); }

    const TestEnv::Server& settings() const { return settings_; }
    static QString folder() { return QStringLiteral(MF_COPY_SERVER_DIR); }

private:
    TestEnv::Server settings_;
};

// The company as one server serves it.
struct Served {
    QString database; // "localhost/PORT:/path/valmora.fdb"
    TestEnv::Server server;

    // What a test reads back from the company through this server.
    CompanyReads reads(const QString& logPath = QString(), const QString& stateFolder = QString()) const
    {
        return CompanyReads(database, server, logPath, stateFolder);
    }
    // The database as this server names it, as a connection reads it.
    QString identity() const
    {
        SqlConnection connection;
        connection.params() = ConnectionParams({QStringLiteral("Database=") + database,
                                                QStringLiteral("User_Name=") + server.sysdbaUser,
                                                QStringLiteral("Password=") + server.sysdbaPassword});
        connection.setConnected(true);
        return TriggerSwitch(connection).inspect().database;
    }
};

} // namespace

class DatabaseCopyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void debtIsPaidOnlyWhereItsTriggerIsOff_data();
    void debtIsPaidOnlyWhereItsTriggerIsOff();
    void debtOfThisRunWaitsWhenItsEndReachesACopy();

private:
    QString stateFolder() const { return dir->filePath(QStringLiteral("estado")); }
    // The one debt record left, as written.
    QString debtRecord() const
    {
        const QDir pending(SaveJournal(stateFolder()).pendingFolder());
        const QStringList names = pending.entryList({QStringLiteral("*.txt")}, QDir::Files);
        QFile file(pending.filePath(names.value(0)));
        return names.size() == 1 && file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString logPath;
    std::unique_ptr<RecordingPresenter> boxes;
    std::unique_ptr<CopyServer> copyServer;
};

void DatabaseCopyTest::initTestCase()
{
    TestEnv::isolateEmbeddedEngine();
    QVERIFY2(TestEnv::serverAvailable(), "the private Firebird server is not running");
    const QString why = CopyServer::whyNot();
    if (!why.isEmpty())
        QSKIP(qPrintable(QStringLiteral("no second server at the same path can be made here: ") + why));
}

void DatabaseCopyTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    logPath = dir->filePath(QStringLiteral("ERRORES.TXT"));
    ErrorLog::setPathForTesting(logPath);
    SaveJournal::setFolderForTesting(stateFolder());
    boxes = std::make_unique<RecordingPresenter>();
}

void DatabaseCopyTest::cleanup()
{
    copyServer.reset(); // before the folder with the copy goes
    boxes.reset();
    ErrorLog::setPathForTesting({});
    SaveJournal::setFolderForTesting({});
    dir.reset();
}

void DatabaseCopyTest::debtIsPaidOnlyWhereItsTriggerIsOff_data()
{
    QTest::addColumn<bool>("copiedWhileOff"); // the copy was made after the save's S1
    QTest::newRow("a copy made before the save: its trigger active") << false;
    QTest::newRow("a copy made while the trigger was off") << true;
}

// The debt is reached through the second server only by the server's name
// for the database, which the copy shares. Its payment there waits for a
// trigger found off: with the copy's active, nothing is sent and the debt
// stays for the first server. A copy made while the trigger was off cannot
// be told from the original: its S3 finds the trigger off, switches the
// copy's on and settles the debt, and the original's stays off, with no
// debt and no announcement left to say this program switched it off.
void DatabaseCopyTest::debtIsPaidOnlyWhereItsTriggerIsOff()
{
    QFETCH(bool, copiedWhileOff);
    // Made with the embedded engine and copied while no server has the
    // file open, so that the copy is whole.
    const QString companies = dir->filePath(QStringLiteral("empresas"));
    TestEnv::createCompany(companies, kCompany, TestEnv::Charset::Win1252, TestEnv::DataSet::Test, false);
    const QString file = TestEnv::databasePath(QDir(companies).absolutePath(), kCompany);
    const QString copy = dir->filePath(QStringLiteral("copia.fdb"));
    const TestEnv::Server first = TestEnv::server();
    const Served original{TestEnv::databasePath(TestEnv::serverEntry(QDir(companies).absolutePath()), kCompany), first};
    const CompanyReads originalReads = original.reads(logPath, stateFolder());

    if (!copiedWhileOff)
        QVERIFY(QFile::copy(file, copy));
    {
        Operator op(original.database, first.sysdbaUser, first.sysdbaPassword);
        op.saveLeavingADebt(1, QDate(2012, 2, 1));
        op.interfere = nullptr;
    } // the run ends with its S3 owed, as a killed one does
    QCOMPARE(originalReads.debts(), 1);
    QCOMPARE(originalReads.triggerInactive(), QStringLiteral("I 1"));
    if (copiedWhileOff)
        QVERIFY(QFile::copy(file, copy)); // the first server closed it with the last detach

    copyServer = std::make_unique<CopyServer>();
    copyServer->start(copy, file);
    const Served copied{copyServer->settings().hostAndPort() + QLatin1Char(':') + file, copyServer->settings()};
    QVERIFY(copied.database != original.database);
    const CompanyReads copiedReads = copied.reads();
    // Two files that the servers name alike, and the debt names them so.
    const QString identity = original.identity();
    QVERIFY2(identity.startsWith(file + QLatin1Char('|')), qPrintable(identity));
    QCOMPARE(copied.identity(), identity);
    QVERIFY2(debtRecord().contains(QStringLiteral("\nbase=") + identity + QLatin1Char('\n')), qPrintable(debtRecord()));
    QCOMPARE(copiedReads.triggerInactive(), copiedWhileOff ? QStringLiteral("I 1") : QStringLiteral("I 0"));

    const qsizetype logged = originalReads.logLines().size(); // the refused S3's
    {
        Operator throughCopy(copied.database, copied.server.sysdbaUser, copied.server.sysdbaPassword);
        throughCopy.save.connected();
        QCOMPARE(throughCopy.count(TriggerSwitch::kSwitchOn), copiedWhileOff ? 1 : 0);
        QCOMPARE(throughCopy.switches(), copiedWhileOff ? 1 : 0);
    }
    QCOMPARE(copiedReads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(originalReads.triggerInactive(), QStringLiteral("I 1"));
    QCOMPARE(originalReads.debts(), copiedWhileOff ? 0 : 1);
    QCOMPARE(boxes->messages.size(), copiedWhileOff ? 1 : 0);
    QCOMPARE(boxes->errorDialogs.size(), 0);
    QCOMPARE(originalReads.logLines().size(), logged + (copiedWhileOff ? 1 : 0));

    boxes->messages.clear();
    {
        Operator throughOriginal(original.database, first.sysdbaUser, first.sysdbaPassword);
        throughOriginal.save.connected();
        QCOMPARE(throughOriginal.count(TriggerSwitch::kSwitchOn), copiedWhileOff ? 0 : 1);
    }
    QCOMPARE(originalReads.debts(), 0);
    QCOMPARE(copiedReads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(originalReads.triggerInactive(), copiedWhileOff ? QStringLiteral("I 1") : QStringLiteral("I 0"));
    QCOMPARE(boxes->messages.size(), copiedWhileOff ? 0 : 1);
    QCOMPARE(boxes->errorDialogs.size(), 0);
}

// The run still owes its S3 when its connection moves to a copy of the
// database (made before the save: its trigger active) and the program
// ends: the copy's trigger is found active, so the debt is not the copy's.
// It stays, and nothing says it was paid, until the original is reached.
void DatabaseCopyTest::debtOfThisRunWaitsWhenItsEndReachesACopy()
{
    const QString companies = dir->filePath(QStringLiteral("empresas"));
    TestEnv::createCompany(companies, kCompany, TestEnv::Charset::Win1252, TestEnv::DataSet::Test, false);
    const QString file = TestEnv::databasePath(QDir(companies).absolutePath(), kCompany);
    const QString copy = dir->filePath(QStringLiteral("copia.fdb"));
    QVERIFY(QFile::copy(file, copy));
    const TestEnv::Server first = TestEnv::server();
    const Served original{TestEnv::databasePath(TestEnv::serverEntry(QDir(companies).absolutePath()), kCompany), first};
    const CompanyReads originalReads = original.reads(logPath, stateFolder());

    Operator op(original.database, first.sysdbaUser, first.sysdbaPassword);
    op.saveLeavingADebt(1, QDate(2012, 2, 1));
    op.interfere = nullptr;
    QCOMPARE(originalReads.debts(), 1);
    QCOMPARE(originalReads.triggerInactive(), QStringLiteral("I 1"));

    copyServer = std::make_unique<CopyServer>();
    copyServer->start(copy, file);
    const Served copied{copyServer->settings().hostAndPort() + QLatin1Char(':') + file, copyServer->settings()};
    SqlConnection& connection = *op.dm.Valmora;
    connection.setConnected(false);
    connection.params().setValue(QStringLiteral("Database"), copied.database);
    connection.params().setValue(QStringLiteral("User_Name"), copied.server.sysdbaUser);
    connection.params().setValue(QStringLiteral("password"), copied.server.sysdbaPassword);
    connection.setConnected(true);
    op.save.connected();
    const qsizetype logged = originalReads.logLines().size();
    op.save.settleBeforeExit();
    QCOMPARE(originalReads.debts(), 1);
    QCOMPARE(originalReads.triggerInactive(), QStringLiteral("I 1"));
    QCOMPARE(copied.reads().triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(originalReads.logLines().size(), logged); // nothing said paid
    QCOMPARE(boxes->errorDialogs.size(), 0);

    // The original reached: paid there.
    connection.setConnected(false);
    connection.params().setValue(QStringLiteral("Database"), original.database);
    connection.params().setValue(QStringLiteral("User_Name"), first.sysdbaUser);
    connection.params().setValue(QStringLiteral("password"), first.sysdbaPassword);
    connection.setConnected(true);
    op.save.connected();
    QCOMPARE(originalReads.debts(), 0);
    QCOMPARE(originalReads.triggerInactive(), QStringLiteral("I 0"));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    DatabaseCopyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DatabaseCopyTest.moc"
