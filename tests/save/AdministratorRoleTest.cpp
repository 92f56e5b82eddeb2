// A login granted RDB$ADMIN in the company's database, neither SYSDBA nor
// the database's owner: it has its rights only through the role that
// MODFACTURA_ROLE asks for, at every attach of the program, and then saves
// as SYSDBA does, its announcement counted by the other operators' saves.
#include "Operator.h"
#include "RecordingPresenter.h"

#include <Application.h>
#include <CompanyReads.h>
#include <DatabaseError.h>
#include <ErrorLog.h>
#include <SaveJournal.h>
#include <SqlConnection.h>
#include <SqlQuery.h>
#include <TestEnv.h>
#include <TriggerSwitch.h>

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
const QString kCompany = QStringLiteral("EMP");
} // namespace

// A database error fails the case with its text; the cases after it still run.
#define WITHOUT_DATABASE_ERROR(step)                                                                                   \
    do {                                                                                                               \
        try {                                                                                                          \
            step;                                                                                                      \
        } catch (const DatabaseError& e) {                                                                             \
            QFAIL(qPrintable(e.message()));                                                                            \
        }                                                                                                              \
    } while (false)

class AdministratorRoleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void administratorWorksThroughTheRoleAlone_data();
    void administratorWorksThroughTheRoleAlone();
    void everyAttachOfASaveAsksForTheRole();
    void administratorsAndOthersSavesWaitForEachOther_data();
    void administratorsAndOthersSavesWaitForEachOther();

private:
    // The administrator's program, the role setting read as the data
    // module is made.
    std::unique_ptr<Operator> administrator(const QByteArray& role = "RDB$ADMIN") const
    {
        qputenv("MODFACTURA_ROLE", role);
        const auto unset = qScopeGuard([] { qunsetenv("MODFACTURA_ROLE"); });
        return std::make_unique<Operator>(reads.database(), admin_, adminPassword_);
    }
    QString stateFolder() const { return dir->filePath(QStringLiteral("estado")); }

    QString admin_;
    QString adminPassword_;
    std::unique_ptr<QTemporaryDir> dir;
    CompanyReads reads;
    std::unique_ptr<RecordingPresenter> boxes;
};

void AdministratorRoleTest::initTestCase()
{
    TestEnv::isolateEmbeddedEngine();
    QVERIFY2(TestEnv::serverAvailable(), "the private Firebird server is not running");
    // Drawn at each run: the server's users outlive a run that dies.
    const auto drawn = [] { return QString::number(QRandomGenerator::system()->generate(), 16).toUpper(); };
    admin_ = QStringLiteral("ADMINISTRADOR_") + drawn();
    adminPassword_ = QStringLiteral("Adm") + drawn();
}

void AdministratorRoleTest::cleanupTestCase()
{
    // Through the last test's company, still there.
    try {
        reads.sql(QStringLiteral("drop user %1;").arg(admin_));
    } catch (...) {
    }
}

void AdministratorRoleTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    const QString entry = TestEnv::createCompany(dir->path(), kCompany);
    reads = CompanyReads(TestEnv::databasePath(entry, kCompany), dir->filePath(QStringLiteral("ERRORES.TXT")),
                         stateFolder());
    // An administrator of this database only: no right of its own on any
    // table.
    reads.sql(QStringLiteral("create or alter user %1 password '%2'; grant rdb$admin to %1; commit;")
                  .arg(admin_, adminPassword_));
    ErrorLog::setPathForTesting(dir->filePath(QStringLiteral("ERRORES.TXT")));
    SaveJournal::setFolderForTesting(stateFolder());
    boxes = std::make_unique<RecordingPresenter>();
}

void AdministratorRoleTest::cleanup()
{
    boxes.reset();
    ErrorLog::setPathForTesting({});
    SaveJournal::setFolderForTesting({});
    qunsetenv("MODFACTURA_ROLE");
    qunsetenv("MODFACTURA_REQUEST_TIMEOUT");
}

// As the issue saw it: without the role the administrator is refused as
// any plain login; with it, it reads the salesperson list and saves with
// the trigger silent.
void AdministratorRoleTest::administratorWorksThroughTheRoleAlone_data()
{
    QTest::addColumn<QByteArray>("role");
    QTest::addColumn<bool>("works");
    QTest::newRow("RDB$ADMIN") << QByteArray("RDB$ADMIN") << true;
    QTest::newRow("written in lower case") << QByteArray("rdb$admin") << true;
    QTest::newRow("with blanks around") << QByteArray("  RDB$ADMIN ") << true;
    QTest::newRow("unset") << QByteArray() << false;
}

void AdministratorRoleTest::administratorWorksThroughTheRoleAlone()
{
    QFETCH(QByteArray, role);
    QFETCH(bool, works);
    const std::unique_ptr<Operator> op = administrator(role);
    SqlQuery& sellers = *op->dm.TVendedores;
    if (!works) {
        try {
            sellers.open(Params());
            QFAIL("a login with no rights of its own read VENDEDORES");
        } catch (const DatabaseError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("no permission for SELECT access to TABLE VENDEDORES")),
                     qPrintable(e.message()));
        }
        return;
    }
    WITHOUT_DATABASE_ERROR(sellers.open(Params()));
    QVERIFY(!sellers.fetch(1).empty());
    sellers.close();
    WITHOUT_DATABASE_ERROR(op->save.connected());
    WITHOUT_DATABASE_ERROR(op->change(1, QDate(2012, 2, 1)));
    WITHOUT_DATABASE_ERROR(op->run());
    QCOMPARE(op->count(TriggerSwitch::kSwitchOff), 1);
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    QVERIFY2(boxes->shown.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('|'))));
}

// The save's reconnection (the connection was closed) and the watch's
// question to the server (the ledger's update is slow, past the request
// interval) attach with the role as well: every attachment of the login
// is an administrator's.
void AdministratorRoleTest::everyAttachOfASaveAsksForTheRole()
{
    reads.slowLedgerUpdates(2500);
    qputenv("MODFACTURA_REQUEST_TIMEOUT", "1");
    const std::unique_ptr<Operator> op = administrator();
    WITHOUT_DATABASE_ERROR(op->change(1, QDate(2012, 2, 1)));
    op->dm.Valmora->setConnected(false);
    WITHOUT_DATABASE_ERROR(op->run());
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.value(QStringLiteral("select count(*) as n, sum(iif(mon$role = 'RDB$ADMIN', 1, 0)) as r "
                                        "from mon$attachments where mon$user = '%1';")
                             .arg(admin_)),
             QStringLiteral("N 2 R 2"));
    QVERIFY2(boxes->shown.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('|'))));
}

// Two operators, one the administrator: the second saves whole while the
// first is between its switch off and its write. The second's trigger
// step must count the first's announcement and leave the trigger off; the
// first switches it on as it finishes.
void AdministratorRoleTest::administratorsAndOthersSavesWaitForEachOther_data()
{
    QTest::addColumn<bool>("administratorFirst");
    QTest::newRow("the administrator's save, SYSDBA's in its middle") << true;
    QTest::newRow("SYSDBA's save, the administrator's in its middle") << false;
}

void AdministratorRoleTest::administratorsAndOthersSavesWaitForEachOther()
{
    QFETCH(bool, administratorFirst);
    const std::unique_ptr<Operator> admin = administrator();
    const auto sysdba = std::make_unique<Operator>(reads.database());
    Operator& first = administratorFirst ? *admin : *sysdba;
    Operator& second = administratorFirst ? *sysdba : *admin;
    WITHOUT_DATABASE_ERROR(first.change(1, QDate(2012, 2, 1)));
    WITHOUT_DATABASE_ERROR(second.change(2, QDate(2012, 2, 2)));
    QString triggerAfterTheSecond;
    WITHOUT_DATABASE_ERROR(
        first.runWithASaveInItsMiddle(second, [&] { triggerAfterTheSecond = reads.triggerInactive(); }));
    QCOMPARE(second.count(TriggerSwitch::kSwitchOn), 1);
    QCOMPARE(triggerAfterTheSecond, QStringLiteral("I 1")); // left for the first to switch on
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.dueDates(2), QStringLiteral("V 2012-02-02 2012-02-02"));
    QCOMPARE(reads.debts(), 0);
    QVERIFY2(boxes->shown.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('|'))));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    AdministratorRoleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "AdministratorRoleTest.moc"
