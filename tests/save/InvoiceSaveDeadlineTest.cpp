// The save on its own, without the window: a save alive under its
// deadline is left alone, one working past it is never ended, and a dead
// machine's save is ended by the next save or connection.
#include "InvoiceSaveFixture.h"

class InvoiceSaveDeadlineTest : public InvoiceSaveFixture {
    Q_OBJECT

private slots:
    void liveSaveHeldPastARequestTimeoutIsLeftAlone();
    void savePastItsDeadlineStillWorkingIsAlive_data();
    void savePastItsDeadlineStillWorkingIsAlive();
    void slowLedgerOnAWorkingServerIsWritten();
    void saveWorkingPastItsDeadlineIsNeverEnded();
    void deadlineOfSettingsForEverStaysAhead();
    void deadMachinesSaveIsEndedByTheNextSaveOrConnection_data();
    void deadMachinesSaveIsEndedByTheNextSaveOrConnection();
    void deadSavesTriggerStepThatFailsPromisesNoSwitchAtTheEnd();
};

// A save held between its requests for longer than a request timeout,
// under the deadline it announced (TriggerSwitch::deadlineSeconds), is alive:
// another save's S3 and a connection's look must leave it and its
// attachment alone.
void InvoiceSaveDeadlineTest::liveSaveHeldPastARequestTimeoutIsLeftAlone()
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

void InvoiceSaveDeadlineTest::savePastItsDeadlineStillWorkingIsAlive_data()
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
void InvoiceSaveDeadlineTest::savePastItsDeadlineStillWorkingIsAlive()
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
void InvoiceSaveDeadlineTest::slowLedgerOnAWorkingServerIsWritten()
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
void InvoiceSaveDeadlineTest::saveWorkingPastItsDeadlineIsNeverEnded()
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
void InvoiceSaveDeadlineTest::deadlineOfSettingsForEverStaysAhead()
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

void InvoiceSaveDeadlineTest::deadMachinesSaveIsEndedByTheNextSaveOrConnection_data()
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
void InvoiceSaveDeadlineTest::deadMachinesSaveIsEndedByTheNextSaveOrConnection()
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
        QCOMPARE(deadline, 30); // as README.md, the manual pages and docs/notes/trigger-switches.md give it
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
void InvoiceSaveDeadlineTest::deadSavesTriggerStepThatFailsPromisesNoSwitchAtTheEnd()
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

int main(int argc, char** argv)
{
    Application app(argc, argv);
    InvoiceSaveDeadlineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceSaveDeadlineTest.moc"
