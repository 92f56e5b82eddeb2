// The save on its own, without the window: the trigger's switches when
// operators save at once, the logins that may not switch it, the
// announcements the saves agree by, and a trigger step refused or lost.
#include "InvoiceSaveFixture.h"

class InvoiceSaveTriggerTest : public InvoiceSaveFixture {
    Q_OBJECT

private slots:
    void lastSaveToFinishSwitchesTheTriggerOn();
    void userWhoMayNotSwitchTheTriggerSavesNothing_data();
    void userWhoMayNotSwitchTheTriggerSavesNothing();
    void lookAlikeAnnouncementIsNoSaves_data();
    void lookAlikeAnnouncementIsNoSaves();
    void announcementIsUnderstoodAcrossVersions_data();
    void announcementIsUnderstoodAcrossVersions();
    void triggerStepTakesTheTriggersRowBeforeItLooks_data();
    void triggerStepTakesTheTriggersRowBeforeItLooks();
    void refusedTriggerStepTakesItsAnnouncementDown();
    void refusedSwitchOffIsFollowedByTheTriggerStep();
    void triggerStepLostOnTheWayIsToldAsPossiblyOff();
    void longRunOfSavesDoesNotHoldTheTriggersOldVersions();
};

// Two operators: the second saves whole while the first is between its
// switch off and its write. The second's trigger step must leave the
// trigger off for the first, whose write then runs without it; the first
// switches it on as it finishes.
void InvoiceSaveTriggerTest::lastSaveToFinishSwitchesTheTriggerOn()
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

void InvoiceSaveTriggerTest::userWhoMayNotSwitchTheTriggerSavesNothing_data()
{
    lowRankLogins();
}

void InvoiceSaveTriggerTest::userWhoMayNotSwitchTheTriggerSavesNothing()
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
void InvoiceSaveTriggerTest::lookAlikeAnnouncementIsNoSaves_data()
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

void InvoiceSaveTriggerTest::lookAlikeAnnouncementIsNoSaves()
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
void InvoiceSaveTriggerTest::announcementIsUnderstoodAcrossVersions_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<int>("deadlineSeconds");
    QTest::newRow("this version's S1, read by the previous version's") << "S1" << 600;
    QTest::newRow("made here, read by the previous version's") << "made here" << 600;
    QTest::newRow("the previous version's S1, alive") << "previous S1" << 600;
    QTest::newRow("the previous version's S1, past its deadline") << "previous S1" << -5;
}

void InvoiceSaveTriggerTest::announcementIsUnderstoodAcrossVersions()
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

// S3 takes the trigger's row before it reads the trigger and the
// announcements: an S1 under way when S3 starts is waited for, and its
// save's announcement seen. And it never leaves off a trigger it found
// active, whatever is announced: a save whose S1 is still to land
// switches it off itself.
void InvoiceSaveTriggerTest::triggerStepTakesTheTriggersRowBeforeItLooks_data()
{
    QTest::addColumn<bool>("switchUnderWay");
    QTest::newRow("another save's S1 under way") << true;
    QTest::newRow("a live save announced, the trigger active") << false;
}

void InvoiceSaveTriggerTest::triggerStepTakesTheTriggersRowBeforeItLooks()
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

// S3 refused while the attachment lives on: its session variable would make
// every other operator's save leave the trigger off for it, so it goes.
// S1 puts the announcement up before it switches the trigger off; when the
// switch is refused (another program holds the trigger's row past the
// retries), the announcement outlives it, and saves that finished meanwhile
// left the trigger to this one. S3 must follow, taking it down.
void InvoiceSaveTriggerTest::refusedSwitchOffIsFollowedByTheTriggerStep()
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
void InvoiceSaveTriggerTest::triggerStepLostOnTheWayIsToldAsPossiblyOff()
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

void InvoiceSaveTriggerTest::refusedTriggerStepTakesItsAnnouncementDown()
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

// Each save switches the trigger off and on, and each switch leaves an old
// version of the trigger's system row, which the server keeps while any
// transaction that began before it is open. The connection's kept write
// transaction (S1 and S3 run in it) must not stay one for a whole long run
// of saves on one attachment: every save would read a longer chain of them.
void InvoiceSaveTriggerTest::longRunOfSavesDoesNotHoldTheTriggersOldVersions()
{
    Operator op(reads.database());
    op.save.connected();
    // The oldest transaction the attachment's write transactions still
    // count as active, seen afresh (the monitoring tables are a snapshot
    // per transaction), this look's own left out.
    const auto oldestHeld = [&op] {
        FbTransaction look(op.dm.Valmora->attachment());
        SqlQuery query;
        query.setSqlConnection(op.dm.Valmora);
        query.setParamCheck(false); // the block names its variable with a colon
        const std::optional<qint32> oldest = query.executeForInteger(
            {},
            "execute block returns (o integer) as begin"
            " select cast(min(mon$oldest_active) as integer) from mon$transactions"
            " where mon$attachment_id = current_connection and mon$read_only = 0"
            " and mon$transaction_id <> current_transaction into :o; suspend; end",
            &look);
        look.commit();
        return oldest.value_or(0);
    };
    const QDate first(2012, 2, 1);
    op.change(1, first);
    op.run();
    const int heldAtTheFirst = oldestHeld();
    QVERIFY(heldAtTheFirst > 0);
    QDate due = first;
    for (int i = 0; i < InvoiceSave::kSavesPerAutoCommit; ++i) {
        due = due.addDays(1);
        op.change(1, due);
        op.run();
    }
    QVERIFY2(oldestHeld() > heldAtTheFirst, "the kept write transaction began before the first save");
    QVERIFY(reads.dueDates(1).startsWith(QStringLiteral("V ") + due.toString(Qt::ISODate)));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    QVERIFY2(boxes->shown.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('|'))));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    InvoiceSaveTriggerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceSaveTriggerTest.moc"
