// The save on its own, without the window: the debts a save leaves when
// its trigger step cannot run, and where and by whom they are paid.
#include "InvoiceSaveFixture.h"

class InvoiceSaveDebtTest : public InvoiceSaveFixture {
    Q_OBJECT

private slots:
    void loginThatMayNotSwitchLeavesTheDebtsToOneWhoMay_data();
    void loginThatMayNotSwitchLeavesTheDebtsToOneWhoMay();
    void debtsArePaidAtConnection_data();
    void debtsArePaidAtConnection();
    void failedTriggerStepKeepsItsDebtThroughAnotherFailedSave_data();
    void failedTriggerStepKeepsItsDebtThroughAnotherFailedSave();
    void twoCompaniesEachPaidOnlyAtItsOwnConnection();
    void debtIsPaidThroughAnotherServerEntry();
    void recordIsADebtOnlyWhenWhole_data();
    void recordIsADebtOnlyWhenWhole();
};

// A login whose S1 is refused connects with a debt of this machine while
// another operator's save is between its S1 and its S3: it sends no S3,
// which would switch the trigger on under that save, and says so once.
void InvoiceSaveDebtTest::loginThatMayNotSwitchLeavesTheDebtsToOneWhoMay_data()
{
    lowRankLogins();
}

void InvoiceSaveDebtTest::loginThatMayNotSwitchLeavesTheDebtsToOneWhoMay()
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

void InvoiceSaveDebtTest::debtsArePaidAtConnection_data()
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
void InvoiceSaveDebtTest::debtsArePaidAtConnection()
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

void InvoiceSaveDebtTest::failedTriggerStepKeepsItsDebtThroughAnotherFailedSave_data()
{
    QTest::addColumn<bool>("secondSwitchesOn"); // the second save's S3 runs
    QTest::addColumn<int>("owedAfter");         // debts recorded after the second save
    QTest::newRow("the second save's S3 runs") << true << 1;
    QTest::newRow("the second save's S3 is refused too") << false << 2;
}

// Another program holds the trigger's row: the first save's S3 is refused,
// and so is the second save's S1. Each save pays only its own debt, and
// only after its own S3 ran: the first's stays for the program's end.
void InvoiceSaveDebtTest::failedTriggerStepKeepsItsDebtThroughAnotherFailedSave()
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
void InvoiceSaveDebtTest::twoCompaniesEachPaidOnlyAtItsOwnConnection()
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
void InvoiceSaveDebtTest::debtIsPaidThroughAnotherServerEntry()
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

void InvoiceSaveDebtTest::recordIsADebtOnlyWhenWhole_data()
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
void InvoiceSaveDebtTest::recordIsADebtOnlyWhenWhole()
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

int main(int argc, char** argv)
{
    Application app(argc, argv);
    InvoiceSaveDebtTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceSaveDebtTest.moc"
