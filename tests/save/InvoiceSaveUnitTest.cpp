// The save on its own, without the window: the unit of work against rows
// held by another program, a refused or cut commit, a link closed or
// silent during the save, and the update-error box.
#include "InvoiceSaveFixture.h"

class InvoiceSaveUnitTest : public InvoiceSaveFixture {
    Q_OBJECT

private slots:
    void firstSaveAfterTheServerClosedTheLinkSavesAtOnce();
    void rowHeldByAnotherProgramIsWaitedForBoundedly_data();
    void rowHeldByAnotherProgramIsWaitedForBoundedly();
    void updateErrorBoxComesAfterTheTriggerStep();
    void commitRefusedLeavesInvoiceAndLedgerAsTheyWere();
    void linkCutDuringTheCommitSaysToLookTheInvoiceUp();
    void silentLinkDuringTheSaveIsGivenUp_data();
    void silentLinkDuringTheSaveIsGivenUp();
};

// The server closed the link while the invoice was edited (it restarted),
// after the connection had paid a debt, so the transaction S1 runs in was
// already started: the save finds the link closed before it sends S1,
// connects again and saves at the first F2.
void InvoiceSaveUnitTest::firstSaveAfterTheServerClosedTheLinkSavesAtOnce()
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

void InvoiceSaveUnitTest::rowHeldByAnotherProgramIsWaitedForBoundedly_data()
{
    QTest::addColumn<QByteArray>("held");
    QTest::newRow("the invoice") << QByteArray("update FACTURAS set FACT_TOTAL = FACT_TOTAL where FACT_ID = 1");
    QTest::newRow("a ledger row") << QByteArray("update MOVIMIENTO_CLIENTES set mvcl_vence = mvcl_vence "
                                                "where mvcl_tiporef = 31 and mvcl_idref = 1 and mvcl_id = 2");
}

void InvoiceSaveUnitTest::rowHeldByAnotherProgramIsWaitedForBoundedly()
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
void InvoiceSaveUnitTest::updateErrorBoxComesAfterTheTriggerStep()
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
void InvoiceSaveUnitTest::commitRefusedLeavesInvoiceAndLedgerAsTheyWere()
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
void InvoiceSaveUnitTest::linkCutDuringTheCommitSaysToLookTheInvoiceUp()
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

// The link goes silent at one request of the save: the request is dropped,
// both sockets stay open, nothing comes back, and the server keeps the
// attachment (with the save's announcement, once S1 has run) as it does
// until TCP keepalive gives up. The save gives the request up after the
// request timeout, switches the trigger on through a new connection (which
// ends the save's own dead attachment, so that its announcement is not
// taken for another save's), writes nothing and owes nothing.
void InvoiceSaveUnitTest::silentLinkDuringTheSaveIsGivenUp_data()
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

void InvoiceSaveUnitTest::silentLinkDuringTheSaveIsGivenUp()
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

int main(int argc, char** argv)
{
    Application app(argc, argv);
    InvoiceSaveUnitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceSaveUnitTest.moc"
