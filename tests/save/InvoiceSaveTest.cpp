// The save on its own, without the window, against company databases on the
// private server: operators saving at once, a user who may not switch the
// trigger, rows held by another program, the update-error box, the unit of
// work, and the debts a save leaves when its trigger step cannot run.
#include "Operator.h"
#include "RecordingPresenter.h"

#include <Application.h>
#include <ClientDataSet.h>
#include <CompanyReads.h>
#include <DataSetProvider.h>
#include <DatabaseError.h>
#include <DurableFile.h>
#include <ErrorLog.h>
#include <FbTransaction.h>
#include <Field.h>
#include <InvoiceSave.h>
#include <RttProxy.h>
#include <RunningProcess.h>
#include <SaveJournal.h>
#include <SqlConnection.h>
#include <SqlQuery.h>
#include <TestEnv.h>
#include <Tfdm.h>
#include <TriggerSwitch.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kCompany = QStringLiteral("EMP");

// Another program holding rows in an open transaction.
struct Holder {
    explicit Holder(const QString& database, const QByteArray& statement)
    {
        connection.params() = ConnectionParams({QStringLiteral("Database=") + database, QStringLiteral("User_Name=SYSDBA"),
                                                QStringLiteral("Password=") + TestEnv::server().sysdbaPassword});
        connection.setConnected(true);
        transaction = std::make_unique<FbTransaction>(connection.attachment());
        query.setSqlConnection(&connection);
        query.execute({}, statement, transaction.get());
    }
    SqlConnection connection;
    SqlQuery query;
    std::unique_ptr<FbTransaction> transaction;
};

// Another login's attachment that sets MODFACTURA_GRABANDO to a value of
// its own and stays connected.
struct Announcer {
    Announcer(const QString& database, const QString& user, const QString& password)
    {
        connection.params() = ConnectionParams({QStringLiteral("Database=") + database, QStringLiteral("User_Name=") + user,
                                                QStringLiteral("Password=") + password});
        connection.setConnected(true);
        query.setSqlConnection(&connection);
        query.setParamCheck(false);
    }
    void announce(const QByteArray& value)
    {
        Params params;
        params.add(Param(QStringLiteral("VALOR"), FieldType::String, Value::text(value)));
        query.execute(params, "execute block (valor varchar(1000) = ?) as begin "
                              "rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', valor); end");
    }
    // A live save's announcement, as S1 puts it up, with its deadline far off.
    void announceLiveSave()
    {
        query.execute({}, "execute block as begin rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', "
                              + TriggerSwitch::announcementOf("'otro-equipo/viva'",
                                                              "dateadd(3600 second to current_timestamp)")
                              + "); end");
    }
    void run(const QByteArray& statement, const Params& params = {}) { query.execute(params, statement); }
    SqlConnection connection;
    SqlQuery query;
};

// Another machine's save that has run its S1, on a connection of its own
// (SYSDBA), with that name and deadline; the connection stays.
struct OtherMachinesSave {
    OtherMachinesSave(const QString& database, const QByteArray& name, int deadlineSeconds,
                      const QStringList& more = {})
    {
        connection.params() = ConnectionParams(QStringList{QStringLiteral("Database=") + database,
                                                           QStringLiteral("User_Name=SYSDBA"),
                                                           QStringLiteral("Password=") + TestEnv::server().sysdbaPassword}
                                               + more);
        connection.setConnected(true);
        query.setSqlConnection(&connection);
        query.setParamCheck(false);
        Params params;
        params.add(Param(QStringLiteral("GRABACION"), FieldType::String, Value::text(name)));
        params.add(Param(QStringLiteral("PLAZO"), FieldType::Integer, Value::integer(deadlineSeconds)));
        switchedOff = query.executeForInteger(params, TriggerSwitch::kSwitchOff) == std::optional<qint32>(1);
    }
    SqlConnection connection;
    SqlQuery query;
    bool switchedOff = false;
};

// The owner of the company's tables, who is neither SYSDBA, an
// administrator nor the database's owner.
const QString kTablesOwner = QStringLiteral("PROPIETARIO");
const QString kTablesOwnerPassword = QStringLiteral("Prop2026x");

mode_t modeOf(const QString& path)
{
    struct stat s {};
    return ::lstat(QFile::encodeName(path).constData(), &s) == 0 ? s.st_mode & 07777 : 0;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool putFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A debt's record as the journal writes it, of a run on this machine that
// died; @DB stands for the company.
const QByteArray kWholeRecord = "compania=@DB\nusuario=SYSDBA\nfactura=FV100\nid=1\nmomento=2024-01-05T10:15:00\n"
                                "proceso=999999999\nequipo=@HOST\n";

// The seconds from now to the deadline that the one announcement up
// carries, as the program reads it.
int secondsToAnnouncedDeadline(const CompanyReads& reads)
{
    return reads.value(QString::fromUtf8("select datediff(second from current_timestamp to cast("
                       + TriggerSwitch::deadlineOf("mon$variable_value")
                       + " as timestamp)) as v from mon$context_variables "
                         "where mon$variable_name = 'MODFACTURA_GRABANDO';"))
        .mid(2)
        .toInt();
}

} // namespace

class InvoiceSaveTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lastSaveToFinishSwitchesTheTriggerOn();
    void userWhoMayNotSwitchTheTriggerSavesNothing_data();
    void userWhoMayNotSwitchTheTriggerSavesNothing();
    void lookAlikeAnnouncementIsNoSaves_data();
    void lookAlikeAnnouncementIsNoSaves();
    void announcementIsUnderstoodAcrossVersions_data();
    void announcementIsUnderstoodAcrossVersions();
    void loginThatMayNotSwitchLeavesTheDebtsToOneWhoMay_data();
    void loginThatMayNotSwitchLeavesTheDebtsToOneWhoMay();
    void liveSaveHeldPastARequestTimeoutIsLeftAlone();
    void firstSaveAfterTheServerClosedTheLinkSavesAtOnce();
    void savePastItsDeadlineStillWorkingIsAlive_data();
    void savePastItsDeadlineStillWorkingIsAlive();
    void slowLedgerOnAWorkingServerIsWritten();
    void saveWorkingPastItsDeadlineIsNeverEnded();
    void deadlineOfSettingsForEverStaysAhead();
    void triggerStepTakesTheTriggersRowBeforeItLooks_data();
    void triggerStepTakesTheTriggersRowBeforeItLooks();
    void rowHeldByAnotherProgramIsWaitedForBoundedly_data();
    void rowHeldByAnotherProgramIsWaitedForBoundedly();
    void updateErrorBoxComesAfterTheTriggerStep();
    void commitRefusedLeavesInvoiceAndLedgerAsTheyWere();
    void linkCutDuringTheCommitSaysToLookTheInvoiceUp();
    void historyKeepsEachChangeAndNoPassword();
    void debtsArePaidAtConnection_data();
    void debtsArePaidAtConnection();
    void failedTriggerStepKeepsItsDebtThroughAnotherFailedSave_data();
    void failedTriggerStepKeepsItsDebtThroughAnotherFailedSave();
    void twoCompaniesEachPaidOnlyAtItsOwnConnection();
    void debtIsPaidThroughAnotherServerEntry();
    void deadMachinesSaveIsEndedByTheNextSaveOrConnection_data();
    void deadMachinesSaveIsEndedByTheNextSaveOrConnection();
    void deadSavesTriggerStepThatFailsPromisesNoSwitchAtTheEnd();
    void journalIsOnTheDiskBeforeTheSwitch();
    void journalThatCannotBeWrittenStopsTheSaveFirst();
    void journalIsTheUsersAloneWhateverTheUmask_data();
    void journalIsTheUsersAloneWhateverTheUmask();
    void linkPlantedAtTheHistoryIsNotWrittenThrough_data();
    void linkPlantedAtTheHistoryIsNotWrittenThrough();
    void recordIsADebtOnlyWhenWhole_data();
    void recordIsADebtOnlyWhenWhole();
    void refusedTriggerStepTakesItsAnnouncementDown();
    void refusedSwitchOffIsFollowedByTheTriggerStep();
    void triggerStepLostOnTheWayIsToldAsPossiblyOff();
    void silentLinkDuringTheSaveIsGivenUp_data();
    void silentLinkDuringTheSaveIsGivenUp();

private:
    QString stateFolder() const { return dir->filePath(QStringLiteral("estado")); }
    // The database through a relay of its own: another server entry.
    QString through(const RttProxy& relay) const
    {
        const TestEnv::Server s = TestEnv::server();
        return QString(reads.database()).replace(s.hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
    }
    // The logins whose S1 is refused, as a test's rows, and the row's login
    // with its password: the company's tables are the owner's when the row
    // says so.
    static void lowRankLogins()
    {
        QTest::addColumn<bool>("ownsTheTables");
        QTest::newRow("a plain login") << false;
        QTest::newRow("the owner of FACTURAS, not of the database") << true;
    }
    std::pair<QString, QString> lowRankLogin()
    {
        QFETCH(bool, ownsTheTables);
        const TestEnv::Server s = TestEnv::server();
        if (!ownsTheTables)
            return {s.user, s.userPassword};
        entry = TestEnv::createCompanyWithTablesOf(dir->filePath(QStringLiteral("propia")), kCompany, kTablesOwner,
                                                   kTablesOwnerPassword);
        reads = CompanyReads(TestEnv::databasePath(entry, kCompany), logPath, stateFolder());
        return {kTablesOwner, kTablesOwnerPassword};
    }
    QByteArray record(QByteArray text) const
    {
        return text.replace("@DB", reads.database().toUtf8()).replace("@HOST", QByteArray::fromStdString(RunningProcess::hostName()));
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString entry;
    QString logPath;
    CompanyReads reads;
    std::unique_ptr<RecordingPresenter> boxes;
};

void InvoiceSaveTest::initTestCase()
{
    TestEnv::isolateEmbeddedEngine();
    QVERIFY2(TestEnv::serverAvailable(), "the private Firebird server is not running");
}

void InvoiceSaveTest::init()
{
    // A folder of its own for each test: the server may still be letting go
    // of the last test's database (a link cut or silenced by the relay).
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    entry = TestEnv::createCompany(dir->path(), kCompany);
    logPath = dir->filePath(QStringLiteral("ERRORES.TXT"));
    ErrorLog::setPathForTesting(logPath);
    reads = CompanyReads(TestEnv::databasePath(entry, kCompany), logPath, stateFolder());
    SaveJournal::setFolderForTesting(stateFolder());
    boxes = std::make_unique<RecordingPresenter>();
}

void InvoiceSaveTest::cleanup()
{
    boxes.reset();
    ErrorLog::setPathForTesting({});
    SaveJournal::setFolderForTesting({});
    qunsetenv("MODFACTURA_LOCK_TIMEOUT");
}

// Two operators: the second saves whole while the first is between its
// switch off and its write. The second's trigger step must leave the
// trigger off for the first, whose write then runs without it; the first
// switches it on as it finishes.
void InvoiceSaveTest::lastSaveToFinishSwitchesTheTriggerOn()
{
    Operator first(reads.database());
    Operator second(reads.database());
    first.change(1, QDate(2012, 2, 1));
    second.change(2, QDate(2012, 2, 2));
    QString triggerAfterTheSecond;
    QString auditAfterTheSecond;
    first.runWithASaveInItsMiddle(second, [&] {
        triggerAfterTheSecond = reads.triggerInactive();
        auditAfterTheSecond = reads.auditRows();
    });
    QCOMPARE(second.count(TriggerSwitch::kSwitchOn), 1);
    QCOMPARE(triggerAfterTheSecond, QStringLiteral("I 1")); // left for the first to switch on
    QCOMPARE(auditAfterTheSecond, QStringLiteral("N 0"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0")); // the first's write did not fire it either
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.dueDates(2), QStringLiteral("V 2012-02-02 2012-02-02"));
    QCOMPARE(reads.debts(), 0);
    QVERIFY2(boxes->shown.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('|'))));
}

void InvoiceSaveTest::userWhoMayNotSwitchTheTriggerSavesNothing_data()
{
    lowRankLogins();
}

void InvoiceSaveTest::userWhoMayNotSwitchTheTriggerSavesNothing()
{
    const auto [user, password] = lowRankLogin();
    Operator ordinary(reads.database(), user, password);
    ordinary.change(1, QDate(2012, 2, 1));
    try {
        ordinary.run();
        QFAIL("a user who may not switch the trigger saved");
    } catch (const DatabaseError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("El usuario %1 no puede grabar").arg(user)), qPrintable(e.message()));
        QVERIFY(e.message().contains(QStringLiteral("No se grabó nada")));
    }
    QCOMPARE(ordinary.count(TriggerSwitch::kSwitchOn), 0);
    QVERIFY(!ordinary.sent.contains("UPDATE FACTURAS"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05 2011-03-05"));
    QCOMPARE(reads.debts(), 0);
    QCOMPARE(reads.logLines().size(), 1);
    QCOMPARE(ordinary.invoice->changeCount(), 1); // the change waits, unwritten
    // It switched nothing: nothing is owed for it, at the program's end
    // nor at the next connection.
    ordinary.save.settleBeforeExit();
    ordinary.save.connected();
    QCOMPARE(ordinary.count(TriggerSwitch::kSwitchOn), 0);
    QVERIFY2(boxes->shown.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('|'))));
}

// A value under the announcements' name that no save put up: any login can
// set one. It must hold no save's trigger off, and stay where it is.
void InvoiceSaveTest::lookAlikeAnnouncementIsNoSaves_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("plainLogin");
    QTest::addColumn<QString>("meets");
    // A login that may switch the trigger puts up a save's very form only
    // for a save: from it, only other forms are look-alikes (another
    // program's, an older version's).
    const QList<std::tuple<const char*, QByteArray, bool>> values{
        {"no deadline from a plain login", "otra/1", true},
        {"a far deadline from a plain login", "otra/1|vence 2999-01-01 00:00:00", true},
        {"a save's very form from a plain login", "otra/1|vence 2999-01-01 00:00:00.0000", true},
        {"no deadline from SYSDBA", "otra/1", false},
        {"a far deadline not in a save's form from SYSDBA", "otra/1|vence 2999-01-01 00:00:00", false},
    };
    for (const auto& [name, value, plain] : values)
        for (const char* meets : {"a save", "a debt's payment, the trigger active", "the connection's look"})
            QTest::addRow("%s, met by %s", name, meets) << value << plain << QString::fromLatin1(meets);
}

void InvoiceSaveTest::lookAlikeAnnouncementIsNoSaves()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, plainLogin);
    QFETCH(QString, meets);
    const TestEnv::Server s = TestEnv::server();
    Announcer lookAlike(reads.database(), plainLogin ? s.user : s.sysdbaUser, plainLogin ? s.userPassword : s.sysdbaPassword);
    lookAlike.announce(value);
    std::unique_ptr<OtherMachinesSave> dead;
    if (meets == QLatin1String("a debt's payment, the trigger active")) {
        SaveJournal journal(stateFolder());
        QVERIFY(QDir().mkpath(journal.pendingFolder()));
        QVERIFY(putFile(QDir(journal.pendingFolder()).filePath(QStringLiteral("20240105-101500000-1-1.txt")),
                        record(kWholeRecord)));
    } else if (meets == QLatin1String("the connection's look")) {
        // A dead save: its S1 ran, its deadline is past, the server holds it.
        dead = std::make_unique<OtherMachinesSave>(reads.database(), "otro-equipo/muerta", 1);
        QVERIFY(dead->switchedOff);
        QTest::qWait(1500);
    }
    Operator op(reads.database());
    op.save.connected();
    if (meets == QLatin1String("a save")) {
        op.change(1, QDate(2012, 2, 1));
        op.run();
        QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
        QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    }
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    // Never ended: the plain login's value is still there, and only it.
    QCOMPARE(reads.announcements(), 1);
    QCOMPARE(reads.announcements(QString::fromLatin1(value)), 1);
    QVERIFY2(boxes->errorBoxes.isEmpty() && boxes->errorDialogs.isEmpty(), qPrintable(boxes->shown.join('|')));
    if (dead)
        dead->connection.leaveAtExit();
}

// Machines of this version and of the one before it save on the same
// company at once: the announcement keeps its form. What this version puts
// up (its S1's, or one made here for a deadline known beforehand, as the
// fault drivers do), the previous version's readers take for a save's, with
// its deadline; what the previous version's S1 put up, this version takes
// for a live save until its deadline (its trigger left off) and for a dead
// one after it (ended, the trigger switched on). The previous version's
// maker and reader are written out here as that version had them.
void InvoiceSaveTest::announcementIsUnderstoodAcrossVersions_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<int>("deadlineSeconds");
    QTest::newRow("this version's S1, read by the previous version's") << "S1" << 600;
    QTest::newRow("made here, read by the previous version's") << "made here" << 600;
    QTest::newRow("the previous version's S1, alive") << "previous S1" << 600;
    QTest::newRow("the previous version's S1, past its deadline") << "previous S1" << -5;
}

void InvoiceSaveTest::announcementIsUnderstoodAcrossVersions()
{
    QFETCH(QString, writer);
    QFETCH(int, deadlineSeconds);
    const TestEnv::Server s = TestEnv::server();
    if (writer != QLatin1String("previous S1")) {
        std::unique_ptr<OtherMachinesSave> save;
        std::unique_ptr<Announcer> madeHere;
        if (writer == QLatin1String("S1")) {
            save = std::make_unique<OtherMachinesSave>(reads.database(), "otro-equipo/nueva", deadlineSeconds);
            QVERIFY(save->switchedOff);
        } else {
            madeHere = std::make_unique<Announcer>(reads.database(), s.sysdbaUser, s.sysdbaPassword);
            madeHere->announce(TriggerSwitch::announcement(QStringLiteral("otro-equipo/hecha"),
                                                           QDateTime::currentDateTime().addSecs(deadlineSeconds))
                                   .toUtf8());
        }
        const QString previousReads = reads.value(QStringLiteral(
            "select iif(mon$variable_value similar to '[^|/]+/[^|]+[|]vence [0-9]{4}[-][0-9]{2}[-][0-9]{2} "
            "[0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{4}', 'forma', 'otra') || ' ' || datediff(second from "
            "current_timestamp to cast(right(mon$variable_value, 24) as timestamp)) as v "
            "from mon$context_variables where mon$variable_name = 'MODFACTURA_GRABANDO';"));
        const QStringList read = previousReads.split(QLatin1Char(' '));
        QCOMPARE(read.size(), 3);
        QCOMPARE(read[1], QStringLiteral("forma"));
        QVERIFY2(std::abs(read[2].toInt() - deadlineSeconds) <= 5, qPrintable(previousReads));
        return;
    }
    Announcer previous(reads.database(), s.sysdbaUser, s.sysdbaPassword);
    Params params;
    params.add(Param(QStringLiteral("PLAZO"), FieldType::Integer, Value::integer(deadlineSeconds)));
    previous.run("execute block (plazo integer = ?) as begin "
                 "rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', "
                 "'otro-equipo/anterior' || '|vence ' || dateadd(plazo second to current_timestamp)); "
                 "execute statement 'alter trigger FACTURAS_AU inactive'; end",
                 params);
    const bool alive = deadlineSeconds > 0;
    Operator op(reads.database());
    op.save.connected();
    op.change(1, QDate(2012, 2, 1));
    op.run();
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.triggerInactive(), alive ? QStringLiteral("I 1") : QStringLiteral("I 0"));
    QCOMPARE(reads.announcements(), alive ? 1 : 0);
    QVERIFY2(boxes->errorBoxes.isEmpty() && boxes->errorDialogs.isEmpty(), qPrintable(boxes->shown.join('|')));
    if (!alive)
        previous.connection.leaveAtExit();
}

// A login whose S1 is refused connects with a debt of this machine while
// another operator's save is between its S1 and its S3: it sends no S3,
// which would switch the trigger on under that save, and says so once.
void InvoiceSaveTest::loginThatMayNotSwitchLeavesTheDebtsToOneWhoMay_data()
{
    lowRankLogins();
}

void InvoiceSaveTest::loginThatMayNotSwitchLeavesTheDebtsToOneWhoMay()
{
    const auto [user, password] = lowRankLogin();
    SaveJournal journal(stateFolder());
    QVERIFY(QDir().mkpath(journal.pendingFolder()));
    QVERIFY(putFile(QDir(journal.pendingFolder()).filePath(QStringLiteral("20240105-101500000-1-1.txt")),
                    record(kWholeRecord)));

    Operator saving(reads.database());
    saving.change(2, QDate(2012, 2, 2));
    int lowRankS3 = -1;
    saving.interfere = [&](const QByteArray& sql) {
        if (!sql.startsWith("UPDATE FACTURAS") || lowRankS3 >= 0)
            return;
        Operator low(reads.database(), user, password);
        low.save.connected();
        lowRankS3 = low.count(TriggerSwitch::kSwitchOn);
        // Its S3, should it be sent anyway, does nothing: the block answers
        // so, or the server refuses it whole.
        QVERIFY(!TriggerSwitch(*low.dm.Valmora).switchOn(QString()).ran());
    };
    saving.run();
    QCOMPARE(lowRankS3, 0);
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0")); // the save's write did not run the trigger
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.dueDates(2), QStringLiteral("V 2012-02-02 2012-02-02"));
    QCOMPARE(reads.debts(), 1);
    QCOMPARE(boxes->messages,
             QStringList{QStringLiteral("Hay grabaciones de este equipo en esta compañía que no terminaron, y el usuario "
                                        "%1 no puede activar el disparador FACTURAS_AU: lo hará el programa cuando se "
                                        "conecte a esta compañía desde este equipo SYSDBA, un administrador (RDB$ADMIN) "
                                        "o el dueño de la base de datos.")
                             .arg(user)});
    // One who may pays it.
    Operator admin(reads.database());
    admin.save.connected();
    QCOMPARE(admin.count(TriggerSwitch::kSwitchOn), 1);
    QCOMPARE(reads.debts(), 0);
}

// A save held between its requests for longer than a request timeout,
// under the deadline it announced (TriggerSwitch::deadlineSeconds), is alive:
// another save's S3 and a connection's look must leave it and its
// attachment alone.
void InvoiceSaveTest::liveSaveHeldPastARequestTimeoutIsLeftAlone()
{
    qputenv("MODFACTURA_LOCK_TIMEOUT", "1");
    qputenv("MODFACTURA_REQUEST_TIMEOUT", "2");
    const auto unset = qScopeGuard([] { qunsetenv("MODFACTURA_REQUEST_TIMEOUT"); });
    Operator held(reads.database());
    const int request = held.dm.Valmora->params().value(QStringLiteral("RequestTimeout")).toInt();
    QVERIFY(request >= 2);
    held.change(1, QDate(2012, 2, 1));
    QElapsedTimer sinceS1;
    QString leftTo;
    int secondsToDeadline = 0;
    held.interfere = [&](const QByteArray& sql) {
        if (sql == TriggerSwitch::kSwitchOff)
            sinceS1.start();
        if (!sql.startsWith("update MOVIMIENTO_CLIENTES") || !leftTo.isEmpty())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(request * 1000 + 1500) -
                                    std::chrono::milliseconds(sinceS1.elapsed()));
        secondsToDeadline = secondsToAnnouncedDeadline(reads);
        Operator other(reads.database());
        other.save.connected();
        other.change(2, QDate(2012, 2, 2));
        other.run();
        Operator looking(reads.database());
        looking.save.connected();
        leftTo = reads.triggerInactive() + QLatin1Char(' ') + QString::number(reads.announcements());
    };
    held.run();
    const int deadline = TriggerSwitch::deadlineSeconds(
        request, 1, held.dm.Valmora->params().value(QStringLiteral("ConnectTimeout")).toInt());
    QVERIFY2(std::abs(secondsToDeadline - (deadline - request - 1)) <= 2,
             qPrintable(QStringLiteral("%1 s left of %2").arg(secondsToDeadline).arg(deadline)));
    QCOMPARE(leftTo, QStringLiteral("I 1 1")); // off for the held save, its announcement up
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.dueDates(2), QStringLiteral("V 2012-02-02 2012-02-02"));
    QVERIFY2(boxes->shown.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('|'))));
}

void InvoiceSaveTest::savePastItsDeadlineStillWorkingIsAlive_data()
{
    // The other save's requests: one long one, or many short ones with
    // pauses between them, as a switch retried on a conflict makes.
    QTest::addColumn<bool>("shortRequests");
    QTest::newRow("a long request") << false;
    QTest::newRow("short requests, a fifth of a second apart") << true;
}

// Another machine's save, past its deadline but still running a request (a
// slow server, a clock that stepped), or making requests however short, is
// alive: another save's S3 leaves the trigger off for it and its attachment
// alone. Once idle, it is dead.
void InvoiceSaveTest::savePastItsDeadlineStillWorkingIsAlive()
{
    QFETCH(bool, shortRequests);
    OtherMachinesSave slow(reads.database(), "otro-equipo/lenta", 1);
    QVERIFY(slow.switchedOff);
    std::atomic<bool> finished{false};
    std::atomic<bool> stop{false};
    QString slowError;
    std::thread working([&] {
        try {
            if (shortRequests) {
                while (!stop) {
                    slow.query.executeForInteger({}, "select count(*) from rdb$database");
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                }
            } else {
                // Seconds of work on the server (5 to 25 million rounds a second here).
                slow.query.execute({}, "execute block as declare i integer = 0; begin while (i < 60000000) do i = i + 1; end");
            }
        } catch (const DatabaseError& e) {
            slowError = e.message();
        }
        finished = true;
    });
    QTest::qWait(1500); // its deadline is past; its request runs
    Operator other(reads.database());
    other.save.connected();
    other.change(2, QDate(2012, 2, 2));
    other.run();
    const QString triggerMeanwhile = reads.triggerInactive();
    const bool stillWorking = !finished;
    stop = true;
    working.join();
    QVERIFY2(slowError.isEmpty(), qPrintable(slowError)); // its attachment was not ended
    QVERIFY2(stillWorking, "the slow request ended before the other save's S3: make it longer");
    QCOMPARE(triggerMeanwhile, QStringLiteral("I 1")); // left to the slow save
    QCOMPARE(reads.announcements(), 1);
    // Idle now and past its deadline: the next connection ends it.
    Operator looking(reads.database());
    looking.save.connected();
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.announcements(), 0);
    slow.connection.leaveAtExit();
}

// The company's own ledger trigger makes the ledger's update take more than
// twice the request interval: the server is working, so the save waits
// for it and writes, with FACTURAS_AU silent, instead of giving the link up.
void InvoiceSaveTest::slowLedgerOnAWorkingServerIsWritten()
{
    reads.slowLedgerUpdates(5000);
    qputenv("MODFACTURA_REQUEST_TIMEOUT", "2");
    const auto unset = qScopeGuard([] { qunsetenv("MODFACTURA_REQUEST_TIMEOUT"); });
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    QElapsedTimer saving;
    saving.start();
    op.run();
    QVERIFY2(saving.elapsed() >= 5000, qPrintable(QString::number(saving.elapsed())));
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    QVERIFY2(boxes->shown.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('|'))));
}

// A save whose ledger keeps the server working for longer than its
// deadline is alive all through its unit: another machine, which connects
// and sends its S3 again and again meanwhile, always finds the trigger off
// for it, never ends it, and the save writes with FACTURAS_AU silent.
void InvoiceSaveTest::saveWorkingPastItsDeadlineIsNeverEnded()
{
    qputenv("MODFACTURA_LOCK_TIMEOUT", "1");
    qputenv("MODFACTURA_REQUEST_TIMEOUT", "2");
    qputenv("MODFACTURA_CONNECT_TIMEOUT", "2");
    const auto unset = qScopeGuard([] {
        qunsetenv("MODFACTURA_LOCK_TIMEOUT");
        qunsetenv("MODFACTURA_REQUEST_TIMEOUT");
        qunsetenv("MODFACTURA_CONNECT_TIMEOUT");
    });
    Operator slow(reads.database());
    const int deadline = TriggerSwitch(*slow.dm.Valmora).deadlineSeconds();
    QCOMPARE(deadline, 5);
    reads.slowLedgerUpdates((deadline + 4) * 1000);
    slow.change(1, QDate(2012, 2, 1));
    using Clock = std::chrono::steady_clock;
    std::atomic<long long> unitFrom{-1}; // ms since the epoch of Clock, once the invoice's update is sent
    std::atomic<bool> s3Sent{false};
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    };
    slow.interfere = [&](const QByteArray& sql) {
        if (sql.startsWith("UPDATE FACTURAS") && unitFrom < 0)
            unitFrom = now();
        if (sql == TriggerSwitch::kSwitchOn)
            s3Sent = true;
    };
    std::atomic<bool> done{false};
    QStringList wrong;
    int looksPastTheDeadline = 0;
    std::thread other([&] {
        while (!done) {
            const long long from = unitFrom;
            const long long started = now();
            QString seen;
            try {
                SqlConnection connection;
                connection.params() = ConnectionParams(
                    {QStringLiteral("Database=") + reads.database(), QStringLiteral("User_Name=SYSDBA"),
                     QStringLiteral("Password=") + TestEnv::server().sysdbaPassword});
                connection.setConnected(true);
                TriggerSwitch look(connection);
                const TriggerSwitch::Found found = look.inspect();
                const TriggerSwitch::Result s3 = look.switchOn(QString());
                seen = QStringLiteral("inactive %1, left off by dead saves %2, S3 left it to another %3")
                           .arg(found.triggerInactive)
                           .arg(found.leftOffByDeadSaves)
                           .arg(s3.state == TriggerSwitch::State::LeftToAnother);
            } catch (const DatabaseError& e) {
                seen = e.message();
            }
            if (from >= 0 && !s3Sent) { // the whole look fell inside the unit
                if (seen != QLatin1String("inactive 1, left off by dead saves 0, S3 left it to another 1"))
                    wrong << seen;
                if (started - from > deadline * 1000LL)
                    ++looksPastTheDeadline;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    {
        const auto stopLooking = qScopeGuard([&] {
            done = true;
            other.join();
        });
        slow.run();
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('|'))));
    QVERIFY2(looksPastTheDeadline >= 2, qPrintable(QString::number(looksPastTheDeadline)));
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    QVERIFY2(boxes->shown.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('|'))));
}

// A setting meant as "for ever" (the largest number the settings take)
// gives the longest deadline, not one that wrapped into the past, S1 can
// announce it, and the transactions take the server's longest lock wait.
void InvoiceSaveTest::deadlineOfSettingsForEverStaysAhead()
{
    constexpr int kForEver = std::numeric_limits<int>::max();
    QCOMPARE(TriggerSwitch::deadlineSeconds(kForEver, kForEver, kForEver), kForEver);
    QCOMPARE(TriggerSwitch::deadlineSeconds(5, kForEver, 15), kForEver);
    Operator op(reads.database());
    op.dm.Valmora->params().setValue(QStringLiteral("LockTimeout"), QString::number(kForEver));
    QCOMPARE(op.dm.Valmora->lockTimeout(), 32767);
    op.change(1, QDate(2012, 2, 1));
    op.run();
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
}

// The server closed the link while the invoice was edited (it restarted),
// after the connection had paid a debt, so the transaction S1 runs in was
// already started: the save finds the link closed before it sends S1,
// connects again and saves at the first F2.
void InvoiceSaveTest::firstSaveAfterTheServerClosedTheLinkSavesAtOnce()
{
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    SaveJournal journal(stateFolder());
    QVERIFY(QDir().mkpath(journal.pendingFolder()));
    QByteArray debt = record(kWholeRecord);
    debt.replace("compania=" + reads.database().toUtf8(), "compania=" + through(relay).toUtf8());
    QVERIFY(putFile(QDir(journal.pendingFolder()).filePath(QStringLiteral("20240105-101500000-1-1.txt")), debt));
    Operator op(through(relay));
    op.save.connected();
    QCOMPARE(op.count(TriggerSwitch::kSwitchOn), 1);
    QCOMPARE(reads.debts(), 0);
    op.change(1, QDate(2012, 2, 1));
    relay.silenceNow();
    QCOMPARE(relay.endSilenced(), 1LL);
    QTest::qWait(100);
    op.run();
    QCOMPARE(op.count(TriggerSwitch::kSwitchOff), 1);
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.debts(), 0);
    QVERIFY2(boxes->errorBoxes.isEmpty() && boxes->errorDialogs.isEmpty(), qPrintable(boxes->shown.join('|')));
}

// S3 takes the trigger's row before it reads the trigger and the
// announcements: an S1 under way when S3 starts is waited for, and its
// save's announcement seen. And it never leaves off a trigger it found
// active, whatever is announced: a save whose S1 is still to land
// switches it off itself.
void InvoiceSaveTest::triggerStepTakesTheTriggersRowBeforeItLooks_data()
{
    QTest::addColumn<bool>("switchUnderWay");
    QTest::newRow("another save's S1 under way") << true;
    QTest::newRow("a live save announced, the trigger active") << false;
}

void InvoiceSaveTest::triggerStepTakesTheTriggersRowBeforeItLooks()
{
    QFETCH(bool, switchUnderWay);
    const TestEnv::Server s = TestEnv::server();
    std::unique_ptr<Holder> s1;
    if (switchUnderWay)
        s1 = std::make_unique<Holder>(reads.database(), "alter trigger FACTURAS_AU inactive"); // not yet committed
    Announcer other(reads.database(), s.sysdbaUser, s.sysdbaPassword);
    if (!switchUnderWay)
        other.announceLiveSave();
    Operator op(reads.database());
    std::thread landing([&] {
        if (!s1)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        other.announceLiveSave();
        s1->transaction->commit();
    });
    TriggerSwitch triggerStep(*op.dm.Valmora);
    const TriggerSwitch::Result r = triggerStep.switchOn(QString());
    landing.join();
    QVERIFY2(r.ran(), qPrintable(r.reason));
    QCOMPARE(r.state == TriggerSwitch::State::LeftToAnother, switchUnderWay);
    QCOMPARE(r.foundInactive, switchUnderWay);
    QCOMPARE(reads.triggerInactive(), switchUnderWay ? QStringLiteral("I 1") : QStringLiteral("I 0"));
}

void InvoiceSaveTest::rowHeldByAnotherProgramIsWaitedForBoundedly_data()
{
    QTest::addColumn<QByteArray>("held");
    QTest::newRow("the invoice") << QByteArray("update FACTURAS set FACT_TOTAL = FACT_TOTAL where FACT_ID = 1");
    QTest::newRow("a ledger row") << QByteArray("update MOVIMIENTO_CLIENTES set mvcl_vence = mvcl_vence "
                                                "where mvcl_tiporef = 31 and mvcl_idref = 1 and mvcl_id = 2");
}

void InvoiceSaveTest::rowHeldByAnotherProgramIsWaitedForBoundedly()
{
    QFETCH(QByteArray, held);
    qputenv("MODFACTURA_LOCK_TIMEOUT", "1");
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    Holder other(reads.database(), held);
    QString triggerWhileHeld;
    try {
        op.run();
        QFAIL("the save went through a held row");
    } catch (const DatabaseError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("Otro usuario tiene retenida la factura o los vencimientos de su "
                                                     "cartera. No se grabó nada")),
                 qPrintable(e.message()));
        triggerWhileHeld = reads.triggerInactive();
    }
    QCOMPARE(triggerWhileHeld, QStringLiteral("I 0"));
    QVERIFY(boxes->shown.isEmpty()); // not a failed row for the hook
    QCOMPARE(reads.logLines().size(), 1);
    other.transaction->rollback();
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05 2011-03-05"));
    QCOMPARE(reads.debts(), 0);
    // Once the other program lets go, the same change saves.
    op.invoice->edit();
    op.invoice->post();
    op.run();
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
}

// While the update-error box is up, the trigger is on again and the unit
// of work is over: no transaction of the save's is left open.
void InvoiceSaveTest::updateErrorBoxComesAfterTheTriggerStep()
{
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    reads.sql(QStringLiteral("update FACTURAS set FACT_TOTAL = FACT_TOTAL + 1 where FACT_ID = 1; commit;"));
    QString triggerWhileUp;
    QString openWritersWhileUp;
    int logLinesWhileUp = 0;
    boxes->onErrorDialog = [&] {
        triggerWhileUp = reads.triggerInactive();
        openWritersWhileUp = reads.value(QStringLiteral("select count(*) as n from mon$transactions where mon$read_only = 0 "
                                                        "and mon$auto_commit = 0 and mon$attachment_id <> current_connection;"));
        logLinesWhileUp = static_cast<int>(reads.logLines().size());
    };
    op.run();
    QCOMPARE(boxes->errorDialogs, QStringList{QStringLiteral("Record not found or changed by another user")});
    QCOMPARE(boxes->beeps, 1);
    QCOMPARE(triggerWhileUp, QStringLiteral("I 0"));
    QCOMPARE(openWritersWhileUp, QStringLiteral("N 0"));
    QCOMPARE(logLinesWhileUp, 1); // the log line was written at once
    QVERIFY(reads.logLines().value(0).endsWith(QStringLiteral(",Record not found or changed by another user")));
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05 2011-03-05"));
}

// The invoice and its ledger are one unit of work: a commit that the
// server refuses leaves both as they were, and the operator is told that
// nothing was written.
void InvoiceSaveTest::commitRefusedLeavesInvoiceAndLedgerAsTheyWere()
{
    reads.sql(QStringLiteral("create exception VENCIMIENTO_VETADO 'Vencimiento vetado'; commit;"
                       "set term ^;"
                       "create trigger VETAR_VENCIMIENTO on transaction commit as begin "
                       "  if (exists(select 1 from FACTURAS where FACT_VENCE = date '2031-01-31')) then "
                       "    exception VENCIMIENTO_VETADO; "
                       "end^"
                       "set term ;^ commit;"));
    Operator op(reads.database());
    op.change(1, QDate(2031, 1, 31));
    try {
        op.run();
        QFAIL("a refused commit passed for a save");
    } catch (const DatabaseError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("Vencimiento vetado")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("No se grabó nada")), qPrintable(e.message()));
        QVERIFY(!e.message().contains(QStringLiteral("consulte la factura")));
    }
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05 2011-03-05"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.debts(), 0);
}

// A commit whose answer never came may or may not have been written: the
// operator is told to look the invoice up again, never that nothing was
// written. The trigger goes back on through a new connection.
void InvoiceSaveTest::linkCutDuringTheCommitSaysToLookTheInvoiceUp()
{
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port, std::chrono::milliseconds(1));
    QString throughRelay = reads.database();
    throughRelay.replace(s.hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
    Operator op(throughRelay);
    op.change(1, QDate(2012, 2, 1));
    op.interfere = [&](const QByteArray& sql) {
        // The ledger's statement is the next round trip; the commit's
        // request, the one after it, never reaches the server.
        if (sql.startsWith("update MOVIMIENTO_CLIENTES"))
            relay.cutAfterRoundTrip(relay.roundTrips() + 1);
    };
    try {
        op.run();
        QFAIL("a commit without an answer passed for a save");
    } catch (const DatabaseError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("Se perdió la respuesta de la base de datos al confirmar el "
                                                     "cambio: consulte la factura")),
                 qPrintable(e.message()));
        QVERIFY(!e.message().contains(QStringLiteral("No se grabó nada")));
    }
    QCOMPARE(relay.cuts(), 1LL);
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05 2011-03-05"));
    // Nor does the history say that nothing was written.
    const QString history = QString::fromUtf8(fileBytes(SaveJournal(stateFolder()).historyPath()));
    QVERIFY2(history.contains(QStringLiteral("no se sabe si se grabó")), qPrintable(history));
    QVERIFY2(!history.contains(QStringLiteral("no se grabó nada")), qPrintable(history));
    QCOMPARE(reads.debts(), 0);
}

void InvoiceSaveTest::historyKeepsEachChangeAndNoPassword()
{
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    op.invoice->edit();
    op.invoice->fieldByName(QStringLiteral("VEND_COD")).setAsInteger(150);
    op.invoice->post();
    op.run();
    QFile history(SaveJournal(stateFolder()).historyPath());
    QVERIFY(history.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(history.readAll());
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains(QStringLiteral("compañía ") + reads.database() + QStringLiteral("; usuario SYSDBA; factura FV100 "
                                                                                          "(id 1); vencimiento 2011-03-05 "
                                                                                          "-> 2012-02-01; vendedor 1 -> 150")),
             qPrintable(lines[0]));
    const QString tag = lines[0].section(QLatin1Char(' '), 2, 3); // "grabación NAME:"
    QVERIFY2(lines[1].contains(tag + QStringLiteral(" grabada; disparador activado")), qPrintable(lines[1]));
    QVERIFY(!text.contains(TestEnv::server().sysdbaPassword));
    QVERIFY(QDir(SaveJournal(stateFolder()).pendingFolder()).isEmpty());
}

void InvoiceSaveTest::debtsArePaidAtConnection_data()
{
    QTest::addColumn<QString>("debt"); // whose debt is recorded
    QTest::addColumn<bool>("off");     // the trigger is found inactive
    QTest::addColumn<bool>("paid");
    QTest::newRow("a dead run's, its number now a live process's") << "dead" << true << true;
    QTest::newRow("a dead run's whose S1 never ran: paid without a word") << "dead" << false << true;
    QTest::newRow("a run's that still holds it") << "held" << true << false;
    QTest::newRow("no debt: switched off by another program") << "none" << true << false;
    QTest::newRow("a debt for another company") << "other company" << true << false;
}

// A debt belongs to the run that holds it, not to a process number: after a
// restart the dead run's number may be any live process's.
void InvoiceSaveTest::debtsArePaidAtConnection()
{
    QFETCH(QString, debt);
    QFETCH(bool, off);
    QFETCH(bool, paid);
    if (off)
        reads.sql(QStringLiteral("alter trigger FACTURAS_AU inactive; commit;"));
    SaveJournal journal(stateFolder());
    SaveJournal::Debt held;
    if (debt == QLatin1String("held")) {
        SaveJournal::Change change;
        change.database = reads.database();
        change.user = QStringLiteral("SYSDBA");
        change.invoice = QStringLiteral("FV100");
        change.id = 1;
        held = journal.owe(change);
    } else if (debt != QLatin1String("none")) {
        QVERIFY(QDir().mkpath(journal.pendingFolder()));
        QByteArray text = record(kWholeRecord);
        text.replace("proceso=999999999", "proceso=" + QByteArray::number(static_cast<qint64>(::getppid())));
        if (debt == QLatin1String("other company"))
            text.replace("compania=" + reads.database().toUtf8(), "compania=" + reads.database().toUtf8() + "x");
        QVERIFY(putFile(QDir(journal.pendingFolder()).filePath(QStringLiteral("20240105-101500000-1-1.txt")), text));
    }

    Operator op(reads.database());
    op.save.connected();
    QCOMPARE(op.count(TriggerSwitch::kSwitchOn), paid ? 1 : 0);
    QCOMPARE(reads.triggerInactive(), paid || !off ? QStringLiteral("I 0") : QStringLiteral("I 1"));
    // The operator hears of it only when it was found off.
    QCOMPARE(boxes->messages.size(), paid && off ? 1 : 0);
    QCOMPARE(reads.logLines().size(), paid ? 1 : 0);
    QCOMPARE(reads.debts(), paid || debt == QLatin1String("none") ? 0 : 1);
    if (paid && !off)
        QVERIFY2(reads.logLines()[0].contains(QStringLiteral("no estaba inactivo")), qPrintable(reads.logLines()[0]));
    if (paid && off) {
        QCOMPARE(boxes->messages[0], QStringLiteral("El disparador FACTURAS_AU de esta compañía estaba inactivo, y una grabación "
                                                    "de este equipo que no terminó había dejado pendiente activarlo; ya "
                                                    "está activo de nuevo."));
        QVERIFY2(reads.logLines()[0].contains(QStringLiteral(",Disparador FACTURAS_AU activado al conectar")),
                 qPrintable(reads.logLines()[0]));
    }
}

void InvoiceSaveTest::failedTriggerStepKeepsItsDebtThroughAnotherFailedSave_data()
{
    QTest::addColumn<bool>("secondSwitchesOn"); // the second save's S3 runs
    QTest::addColumn<int>("owedAfter");         // debts recorded after the second save
    QTest::newRow("the second save's S3 runs") << true << 1;
    QTest::newRow("the second save's S3 is refused too") << false << 2;
}

// Another program holds the trigger's row: the first save's S3 is refused,
// and so is the second save's S1. Each save pays only its own debt, and
// only after its own S3 ran: the first's stays for the program's end.
void InvoiceSaveTest::failedTriggerStepKeepsItsDebtThroughAnotherFailedSave()
{
    QFETCH(bool, secondSwitchesOn);
    QFETCH(int, owedAfter);
    const QString secondBefore = reads.dueDates(2);
    Operator op(reads.database());
    op.save.connected();
    op.change(1, QDate(2012, 2, 1));
    bool refuseOn = true;
    bool refuseOff = false;
    op.interfere = [&](const QByteArray& s) {
        if ((s == TriggerSwitch::kSwitchOn && refuseOn) || (s == TriggerSwitch::kSwitchOff && refuseOff))
            throw DatabaseError(QStringLiteral("lock conflict on no wait transaction"));
    };
    op.run(); // written; the trigger stayed off
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QCOMPARE(reads.debts(), 1);
    refuseOff = true;
    refuseOn = !secondSwitchesOn;
    op.change(2, QDate(2012, 2, 2));
    QVERIFY_THROWS_EXCEPTION(DatabaseError, op.run());
    QCOMPARE(reads.debts(), owedAfter);
    QCOMPARE(reads.triggerInactive(), secondSwitchesOn ? QStringLiteral("I 0") : QStringLiteral("I 1"));
    // The program's end pays what is left.
    op.interfere = nullptr;
    op.save.settleBeforeExit();
    QCOMPARE(reads.debts(), 0);
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.dueDates(2), secondBefore);
}

// A run leaves a debt for each of two companies; the program's end pays only
// the company it is connected to, and each other one waits for a
// connection to its own company.
void InvoiceSaveTest::twoCompaniesEachPaidOnlyAtItsOwnConnection()
{
    const QString otherCode = QStringLiteral("EMQ");
    TestEnv::createCompany(dir->path(), otherCode);
    const QString other = TestEnv::databasePath(entry, otherCode);
    const CompanyReads otherReads(other, logPath);
    {
        Operator op(reads.database());
        op.saveLeavingADebt(1, QDate(2012, 2, 1));
        op.dm.Valmora->setConnected(false);
        op.dm.Valmora->params().setValue(QStringLiteral("Database"), other);
        op.dm.Valmora->setConnected(true);
        op.save.connected(); // the first company's debt is not this one's
        QCOMPARE(reads.triggerInactive(), QStringLiteral("I 1"));
        op.change(1, QDate(2012, 2, 2));
        op.run();
        QCOMPARE(reads.debts(), 2);
        op.interfere = nullptr;
        op.save.settleBeforeExit();
        QCOMPARE(otherReads.triggerInactive(), QStringLiteral("I 0"));
        QCOMPARE(reads.triggerInactive(), QStringLiteral("I 1"));
        QCOMPARE(reads.debts(), 1);
    } // the run ends
    Operator next(reads.database());
    next.save.connected();
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
}

// One office reaches its server under two names. A save made through one
// left a debt; the next start comes through the other.
void InvoiceSaveTest::debtIsPaidThroughAnotherServerEntry()
{
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port, std::chrono::milliseconds(1));
    {
        Operator op(through(relay));
        op.saveLeavingADebt(1, QDate(2012, 2, 1));
    }
    QCOMPARE(reads.debts(), 1);
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 1"));
    boxes->messages.clear();
    Operator next(reads.database());
    next.save.connected();
    QCOMPARE(next.count(TriggerSwitch::kSwitchOn), 1);
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    QCOMPARE(boxes->messages.size(), 1);
}

void InvoiceSaveTest::deadMachinesSaveIsEndedByTheNextSaveOrConnection_data()
{
    QTest::addColumn<bool>("saves");        // the other machine saves; else it only connects
    QTest::addColumn<bool>("pastDeadline"); // the dead save's deadline has passed
    // The dead save announced the deadline of the program's default
    // settings, and the other machine comes 35 s after its S1.
    QTest::addColumn<bool>("atTheDefaults");
    QTest::newRow("another machine's save") << true << true << false;
    QTest::newRow("another machine's connection") << false << true << false;
    QTest::newRow("a save before the deadline: it may be alive") << true << false << false;
    QTest::newRow("a connection before the deadline") << false << false << false;
    QTest::newRow("another machine's connection 35 s later, at the default settings") << false << true << true;
}

// A machine dies between its S1 and its S3. Its link goes silent, and the
// server keeps its attachment, with its announcement, as it does until TCP
// keepalive gives up (hours). Once the announcement's deadline has passed,
// the next save or connection on any machine ends that attachment and puts
// the trigger back on; before it, the save may be alive and is left alone.
void InvoiceSaveTest::deadMachinesSaveIsEndedByTheNextSaveOrConnection()
{
    QFETCH(bool, saves);
    QFETCH(bool, pastDeadline);
    QFETCH(bool, atTheDefaults);
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port, std::chrono::milliseconds(1));
    int deadline = pastDeadline ? 1 : 3600;
    if (atTheDefaults) {
        Operator atDefaults(reads.database());
        deadline = TriggerSwitch(*atDefaults.dm.Valmora).deadlineSeconds();
        QCOMPARE(deadline, 30); // as README.md, the manual pages and docs/architecture.md give it
    }
    QElapsedTimer sinceS1;
    sinceS1.start();
    {
        OtherMachinesSave dying(through(relay), "otro-equipo/20240105-101500000-7-1", deadline,
                                {QStringLiteral("RequestTimeout=2")});
        QVERIFY(dying.switchedOff);
        relay.silenceNow(); // the machine is gone; the server does not know
        dying.connection.leaveAtExit();
    }
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 1"));
    QCOMPARE(reads.announcements(), 1);
    // The saving machine connected before the deadline: its S3 is what
    // must end the dead save.
    Operator op(reads.database());
    if (saves)
        op.save.connected();
    if (pastDeadline)
        QTest::qWait(atTheDefaults ? 35000 - static_cast<int>(sinceS1.elapsed()) : 2500);
    if (!saves)
        op.save.connected();
    if (saves) {
        op.change(1, QDate(2012, 2, 1));
        op.run();
        QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
        QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    }
    QCOMPARE(reads.triggerInactive(), pastDeadline ? QStringLiteral("I 0") : QStringLiteral("I 1"));
    QCOMPARE(reads.announcements(), pastDeadline ? 0 : 1);
    QVERIFY2(boxes->errorBoxes.isEmpty() && boxes->errorDialogs.isEmpty(), qPrintable(boxes->shown.join('|')));
    if (pastDeadline && !saves) {
        QCOMPARE(boxes->messages.size(), 1);
        QCOMPARE(boxes->messages[0], QStringLiteral("El disparador FACTURAS_AU de esta compañía estaba inactivo por una "
                                                    "grabación que no terminó; ya está activo de nuevo."));
    } else {
        QCOMPARE(boxes->messages.size(), 0);
    }
    QCOMPARE(reads.debts(), 0);
    relay.endSilenced();
}

// The trigger found off with only a dead save's announcement up, and its
// S3 fails (another program holds the trigger's row): nothing of this run
// is owed there, so the program's end will not switch it on, and the
// operator is not told it will.
void InvoiceSaveTest::deadSavesTriggerStepThatFailsPromisesNoSwitchAtTheEnd()
{
    qputenv("MODFACTURA_LOCK_TIMEOUT", "1");
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port, std::chrono::milliseconds(1));
    {
        OtherMachinesSave dying(through(relay), "otro-equipo/20240105-101500000-7-1", 1,
                                {QStringLiteral("RequestTimeout=2")});
        QVERIFY(dying.switchedOff);
        relay.silenceNow(); // the machine is gone; the server does not know
        dying.connection.leaveAtExit();
    }
    QTest::qWait(2500);
    Holder other(reads.database(), "alter trigger FACTURAS_AU inactive");
    Operator op(reads.database());
    op.save.connected();
    QCOMPARE(boxes->errorDialogs.size(), 1);
    QVERIFY2(boxes->errorDialogs[0].startsWith(QStringLiteral(
                 "El disparador FACTURAS_AU quedó inactivo en la base de datos. El programa lo activará de nuevo la "
                 "próxima vez que se conecte a esta compañía. Motivo: ")),
             qPrintable(boxes->errorDialogs[0]));
    QVERIFY2(!boxes->errorDialogs[0].contains(QStringLiteral("al terminar")), qPrintable(boxes->errorDialogs[0]));
    QCOMPARE(reads.debts(), 0);
    other.transaction->rollback();
    // And so it does.
    Operator next(reads.database());
    next.save.connected();
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    relay.endSilenced();
}

// The debt and its history line are on the disk before S1: the file's
// bytes flushed before its name appears, and the folder flushed after the
// rename, so that a power cut cannot lose the name.
void InvoiceSaveTest::journalIsOnTheDiskBeforeTheSwitch()
{
    const SaveJournal journal(stateFolder());
    QStringList flushes;
    DurableFile::setFlushWatcher([&](DurableFile::Flushed what, const std::string& path) {
        const QString p = QString::fromStdString(path);
        if (what == DurableFile::Flushed::File)
            flushes << QStringLiteral("file ") + QFileInfo(p).fileName().section(QLatin1Char('.'), 1);
        else if (QDir(p) == QDir(journal.pendingFolder()))
            flushes << QStringLiteral("pendientes, with %1 named").arg(TestEnv::debtRecords(journal.folder()));
    });
    const auto stop = qScopeGuard([] { DurableFile::setFlushWatcher({}); });
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    QStringList beforeS1;
    op.interfere = [&](const QByteArray& s) {
        if (s == TriggerSwitch::kSwitchOff)
            beforeS1 = flushes;
    };
    op.run();
    // The folders are made first (pendientes itself is flushed by its
    // parent's flush, not counted here); then the history, then the debt.
    const QStringList expected{QStringLiteral("file TXT"), QStringLiteral("file txt.nuevo"),
                               QStringLiteral("pendientes, with 1 named")};
    QCOMPARE(beforeS1.mid(beforeS1.size() - 3), expected);
}

void InvoiceSaveTest::journalThatCannotBeWrittenStopsTheSaveFirst()
{
    // A file where the state folder should be: nothing can be made in it.
    QFile blocker(stateFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    try {
        op.run();
        QFAIL("the save went on without its record");
    } catch (const SaveJournal::NotRecorded& e) {
        QVERIFY2(QString::fromStdString(e.what()).contains(QStringLiteral("No se grabó nada")), e.what());
    }
    QVERIFY(!op.sent.contains(TriggerSwitch::kSwitchOff));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.logLines().size(), 1);
}

void InvoiceSaveTest::journalIsTheUsersAloneWhateverTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("madeBefore"); // the folders an older version made 0755
    QTest::newRow("umask 0000") << 0000 << false;
    QTest::newRow("umask 0022") << 0022 << false;
    QTest::newRow("folders made readable by an older version") << 0022 << true;
}

// The state folder holds company paths, users, invoices and every change.
void InvoiceSaveTest::journalIsTheUsersAloneWhateverTheUmask()
{
    QFETCH(int, mask);
    QFETCH(bool, madeBefore);
    const SaveJournal journal(stateFolder());
    if (madeBefore) {
        QVERIFY(QDir().mkpath(journal.pendingFolder()));
        for (const QString& folder : {journal.folder(), journal.pendingFolder()})
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    }
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    QStringList debts;
    mode_t debtMode = 0;
    op.interfere = [&](const QByteArray& s) {
        // The debt is on the disk while the unit runs.
        if (!s.startsWith("UPDATE FACTURAS"))
            return;
        debts = QDir(journal.pendingFolder()).entryList(QDir::Files);
        if (debts.size() == 1)
            debtMode = modeOf(QDir(journal.pendingFolder()).filePath(debts[0]));
    };
    {
        const auto restore = qScopeGuard([old = ::umask(static_cast<mode_t>(mask))] { ::umask(old); });
        op.run();
    }
    QCOMPARE(debts.size(), 1);
    QCOMPARE(debtMode, mode_t{0600});
    QCOMPARE(modeOf(journal.folder()), mode_t{0700});
    QCOMPARE(modeOf(journal.pendingFolder()), mode_t{0700});
    QCOMPARE(modeOf(journal.historyPath()), mode_t{0600});
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
}

void InvoiceSaveTest::linkPlantedAtTheHistoryIsNotWrittenThrough_data()
{
    QTest::addColumn<bool>("targetThere");
    QTest::newRow("a link to another file") << true;
    QTest::newRow("a link to a file not made yet") << false;
}

// Someone who may write in the state folder plants GRABACIONES.TXT as a
// link: the save's history line would go where the link points. It goes
// nowhere, and the save stops before anything is sent, as for any journal
// that cannot be written.
void InvoiceSaveTest::linkPlantedAtTheHistoryIsNotWrittenThrough()
{
    QFETCH(bool, targetThere);
    const SaveJournal journal(stateFolder());
    QVERIFY(QDir().mkpath(journal.folder()));
    const QString target = dir->filePath(QStringLiteral("ajeno.txt"));
    if (targetThere)
        QVERIFY(putFile(target, "ajeno\n"));
    QVERIFY(QFile::link(target, journal.historyPath()));
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    QVERIFY_THROWS_EXCEPTION(SaveJournal::NotRecorded, op.run());
    QVERIFY(!op.sent.contains(TriggerSwitch::kSwitchOff));
    QCOMPARE(QFile::exists(target), targetThere);
    if (targetThere)
        QCOMPARE(fileBytes(target), QByteArray("ajeno\n"));
    QVERIFY(QDir(journal.pendingFolder()).isEmpty());
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void InvoiceSaveTest::recordIsADebtOnlyWhenWhole_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("debt");
    const QByteArray whole = kWholeRecord;
    // Edited by hand, still whole.
    QTest::newRow("CR LF line ends") << QByteArray(whole).replace("\n", "\r\n") << true;
    QTest::newRow("a byte-order mark") << QByteArray("\xEF\xBB\xBF") + whole << true;
    QTest::newRow("blanks after the values") << QByteArray(whole).replace("\n", " \t\n") << true;
    // Something a debt needs is missing or makes no sense.
    QTest::newRow("cut short after the company") << QByteArray("compania=@DB\n") << false;
    QTest::newRow("an empty company") << QByteArray(whole).replace("compania=@DB", "compania=") << false;
    QTest::newRow("no user") << QByteArray(whole).replace("usuario=SYSDBA\n", "") << false;
    QTest::newRow("an empty invoice") << QByteArray(whole).replace("factura=FV100", "factura=  ") << false;
    QTest::newRow("id -1") << QByteArray(whole).replace("id=1", "id=-1") << false;
    QTest::newRow("a time that is none") << QByteArray(whole).replace("momento=2024-01-05T10:15:00", "momento=ayer") << false;
    QTest::newRow("a process that is no number") << QByteArray(whole).replace("proceso=999999999", "proceso=abc") << false;
    QTest::newRow("no machine") << QByteArray(whole).replace("equipo=@HOST\n", "") << false;
}

// What is in pendientes/ and is no debt (cut short, nonsense) is never paid
// nor shown to the operator: the error log tells of it once, and it stays.
void InvoiceSaveTest::recordIsADebtOnlyWhenWhole()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, debt);
    const QByteArray bytes = record(text);
    reads.sql(QStringLiteral("alter trigger FACTURAS_AU inactive; commit;"));
    const SaveJournal journal(stateFolder());
    QVERIFY(QDir().mkpath(journal.pendingFolder()));
    const QString file = QDir(journal.pendingFolder()).filePath(QStringLiteral("20240105-101500000-999999999-1.txt"));
    QVERIFY(putFile(file, bytes));
    // Two connections to the company, as two runs of the program make.
    int switchedOn = 0;
    for (int connection = 0; connection < 2; ++connection) {
        Operator op(reads.database());
        op.save.connected();
        switchedOn += op.count(TriggerSwitch::kSwitchOn);
    }
    QCOMPARE(switchedOn, debt ? 1 : 0);
    QCOMPARE(reads.triggerInactive(), debt ? QStringLiteral("I 0") : QStringLiteral("I 1"));
    QCOMPARE(boxes->shown.size(), debt ? 1 : 0);
    const QStringList log = reads.logLines();
    QCOMPARE(log.size(), 1);
    if (debt) {
        QVERIFY2(log[0].contains(QStringLiteral(",Disparador FACTURAS_AU activado al conectar")), qPrintable(log[0]));
        QVERIFY(QDir(journal.pendingFolder()).isEmpty());
        return;
    }
    QVERIFY2(log[0].contains(QDir::toNativeSeparators(file) + QStringLiteral(" no es una deuda")), qPrintable(log[0]));
    QCOMPARE(fileBytes(file), bytes);
    // Mended by hand, it is a debt: paid, and nothing is left beside it.
    QVERIFY(putFile(file, record(kWholeRecord)));
    Operator op(reads.database());
    op.save.connected();
    QCOMPARE(op.count(TriggerSwitch::kSwitchOn), 1);
    QVERIFY2(QDir(journal.pendingFolder()).isEmpty(), qPrintable(QDir(journal.pendingFolder()).entryList().join(QLatin1Char(' '))));
}

// S3 refused while the attachment lives on: its session variable would make
// every other operator's save leave the trigger off for it, so it goes.
// S1 puts the announcement up before it switches the trigger off; when the
// switch is refused (another program holds the trigger's row past the
// retries), the announcement outlives it, and saves that finished meanwhile
// left the trigger to this one. S3 must follow, taking it down.
void InvoiceSaveTest::refusedSwitchOffIsFollowedByTheTriggerStep()
{
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    auto holder = std::make_unique<Holder>(reads.database(), "alter trigger FACTURAS_AU inactive");
    op.interfere = [&holder](const QByteArray& s) {
        if (s == TriggerSwitch::kSwitchOn)
            holder.reset(); // rolled back: the trigger's row is free for S3
    };
    try {
        op.run();
        QFAIL("a refused switch passed for a save");
    } catch (const DatabaseError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("No se grabó nada")), qPrintable(e.message()));
    }
    QCOMPARE(op.count(TriggerSwitch::kSwitchOn), 1);
    QCOMPARE(reads.announcements(), 0);
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05 2011-03-05"));
    QCOMPARE(reads.debts(), 0);
}

// S3 goes out and the link breaks; no new connection gets through either.
// Whether S3 ran is not known: the operator is told that the trigger may
// have stayed off, never that it did, and the debt stays.
void InvoiceSaveTest::triggerStepLostOnTheWayIsToldAsPossiblyOff()
{
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port, std::chrono::milliseconds(1));
    std::atomic<bool> broken{false};
    relay.setRequestGate([&broken](long long) { return !broken.load(); });
    Operator op(through(relay));
    op.change(1, QDate(2012, 2, 1));
    op.interfere = [&broken](const QByteArray& sql) {
        if (sql == TriggerSwitch::kSwitchOn)
            broken = true;
    };
    op.run(); // written
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].startsWith(QStringLiteral("El disparador FACTURAS_AU puede haber quedado inactivo")),
             qPrintable(boxes->errorBoxes[0]));
    QVERIFY(boxes->errorBoxes[0].contains(QStringLiteral("quedó grabado")));
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.debts(), 1);
    const QString history = QString::fromUtf8(fileBytes(SaveJournal(stateFolder()).historyPath()));
    QVERIFY2(history.contains(QStringLiteral("grabada; el disparador puede haber quedado inactivo")), qPrintable(history));
    QVERIFY2(!history.contains(QStringLiteral("quedó inactivo:")), qPrintable(history));
    // The link is back: the program's end switches it on.
    broken = false;
    op.interfere = nullptr;
    op.save.settleBeforeExit();
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
}

void InvoiceSaveTest::refusedTriggerStepTakesItsAnnouncementDown()
{
    Operator op(reads.database());
    op.change(1, QDate(2012, 2, 1));
    op.interfere = [](const QByteArray& s) {
        if (s == TriggerSwitch::kSwitchOn)
            throw DatabaseError(QStringLiteral("S3 refused for the test"));
    };
    op.run(); // written; the operator is told the trigger stayed off
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].startsWith(QStringLiteral("El disparador FACTURAS_AU quedó inactivo")),
             qPrintable(boxes->errorBoxes[0]));
    QVERIFY(boxes->errorBoxes[0].contains(QStringLiteral("quedó grabado")));
    QCOMPARE(reads.announcements(), 0);
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 1"));
    QCOMPARE(reads.debts(), 1);
    QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    InvoiceSaveTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceSaveTest.moc"

// The link goes silent at one request of the save: the request is dropped,
// both sockets stay open, nothing comes back, and the server keeps the
// attachment (with the save's announcement, once S1 has run) as it does
// until TCP keepalive gives up. The save gives the request up after the
// request timeout, switches the trigger on through a new connection (which
// ends the save's own dead attachment, so that its announcement is not
// taken for another save's), writes nothing and owes nothing.
void InvoiceSaveTest::silentLinkDuringTheSaveIsGivenUp_data()
{
    QTest::addColumn<QByteArray>("watched"); // the statement that arms the silence
    QTest::addColumn<int>("after");          // round trips after it is sent
    QTest::addColumn<QString>("told");       // what the operator reads; empty: the save ended written
    const QString nothing = QStringLiteral("No se grabó nada");
    QTest::newRow("S1 dropped") << TriggerSwitch::kSwitchOff << 0 << nothing;
    QTest::newRow("the unit's start") << TriggerSwitch::kSwitchOff << 1 << nothing;
    QTest::newRow("the invoice's update") << TriggerSwitch::kSwitchOff << 2 << nothing;
    QTest::newRow("the ledger's update") << QByteArray("update MOVIMIENTO_CLIENTES") << 0 << nothing;
    QTest::newRow("the commit") << QByteArray("update MOVIMIENTO_CLIENTES") << 1
                                << QStringLiteral("Se perdió la respuesta de la base de datos al confirmar");
    QTest::newRow("S3 dropped") << TriggerSwitch::kSwitchOn << 0 << QString();
}

void InvoiceSaveTest::silentLinkDuringTheSaveIsGivenUp()
{
    QFETCH(QByteArray, watched);
    QFETCH(int, after);
    QFETCH(QString, told);
    constexpr int kRequestTimeout = 2;
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port, std::chrono::milliseconds(1));
    QString throughRelay = reads.database();
    throughRelay.replace(s.hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
    const auto op = std::make_unique<Operator>(throughRelay);
    // Set before the connection the save's requests go through is made.
    op->dm.Valmora->params().setValue(QStringLiteral("RequestTimeout"), QString::number(kRequestTimeout));
    op->dm.Valmora->setConnected(false);
    op->dm.Valmora->setConnected(true);
    op->change(1, QDate(2012, 2, 1));
    bool armed = false;
    op->interfere = [&](const QByteArray& sql) {
        if (!armed && sql.startsWith(watched)) {
            armed = true;
            relay.silenceAfterRoundTrip(relay.roundTrips() + after);
        }
    };
    QElapsedTimer answered;
    answered.start();
    try {
        op->run();
        QVERIFY2(told.isEmpty(), "a save whose link went silent passed for written");
    } catch (const DatabaseError& e) {
        QVERIFY2(!told.isEmpty(), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("La base de datos no respondió en %1 segundos").arg(kRequestTimeout)),
                 qPrintable(e.message()));
        QVERIFY2(e.message().contains(told), qPrintable(e.message()));
    }
    // The silent request, then S3 through a new connection: well within
    // two timeouts.
    QVERIFY2(answered.elapsed() < 2 * kRequestTimeout * 1000 + 3000, qPrintable(QString::number(answered.elapsed())));
    QCOMPARE(relay.silences(), 1LL);
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    // The save's dead attachment was ended: no announcement is left up,
    // and its work was undone (the invoice row is free).
    QCOMPARE(reads.announcements(), 0);
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0")); // no write of the save ran the trigger
    reads.sql(QStringLiteral("set transaction no wait; update FACTURAS set fact_obs = fact_obs where fact_id = 1; commit;"));
    if (told.isEmpty()) {
        QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
    } else {
        QCOMPARE(reads.dueDates(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05 2011-03-05"));
        // F2 again, now that the link is back: the save goes through.
        op->interfere = nullptr;
        op->invoice->edit();
        op->invoice->post();
        op->run();
        QCOMPARE(reads.dueDates(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01 2012-02-01"));
        QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    }
    relay.endSilenced();
}
