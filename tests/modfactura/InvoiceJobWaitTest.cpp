// The tool's one job through the real window: while a call waits, nothing
// else of the program runs; a close or the operator's input is served
// once the call is over.
#include "InvoiceJobFixture.h"

class InvoiceJobWaitTest : public InvoiceJobFixture {
    Q_OBJECT

private slots:
    void closeDuringASaveIsServedAfterIt_data();
    void closeDuringASaveIsServedAfterIt();
    void closeDuringASaveThatFailsWaitsForItsBox();
    void closeDuringALookupWaitEndsOnceItIsOver();
    void closeDuringAConnectionsWaitEndsOnceItIsOver();
    void inputDuringASaveWaitChangesNothing();
    void unitWritesWhatWasConfirmedAtF2_data();
    void unitWritesWhatWasConfirmedAtF2();
    void workOnTheAttachmentOfAWaitingCallIsRefused();
    void errorOfAHandlerDuringAWaitIsLoggedNotShown();
};

void InvoiceJobWaitTest::closeDuringASaveIsServedAfterIt_data()
{
    QTest::addColumn<int>("roundTrip");
    QTest::addColumn<QByteArray>("held");
    // Over a slow link every call of the save waits, and the close comes
    // during its k-th round trip: S1 first, then the unit's statements and
    // its commit, S3 last.
    for (int k = 1; k <= 7; ++k)
        QTest::newRow(qPrintable(QStringLiteral("round trip %1").arg(k))) << k << QByteArray();
    QTest::newRow("invoice row held") << 0 << kHoldInvoice;
    QTest::newRow("ledger row held") << 0 << kHoldLedger;
}

// The window manager's close while a save waits: the save runs to its end,
// S3 follows, and only then does the window close. The invoice and its
// ledger agree, the trigger did not run and is on, no debt stays.
void InvoiceJobWaitTest::closeDuringASaveIsServedAfterIt()
{
    QFETCH(int, roundTrip);
    QFETCH(QByteArray, held);
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port, std::chrono::milliseconds(40));
    QString caption;
    std::optional<Watcher> watcher;
    QElapsedTimer sinceSave;
    if (held.isEmpty()) {
        connectThroughRelay(relay, 5);
        lookUp(QStringLiteral("FV"), QStringLiteral("100"));
        typeDueDate(QStringLiteral("1/2/2012"));
        const long long before = relay.roundTrips();
        relay.setRequestGate([this, before, roundTrip](long long soFar) {
            if (soFar == before + roundTrip - 1)
                closeAsTheWindowManagerDoes();
            return true;
        });
    } else {
        editWhileAnotherOperatorConnects(60);
        holdRows(held);
        const QByteArray waitsOn = held == kHoldInvoice ? QByteArray("UPDATE FACTURAS") : QByteArray("update MOVIMIENTO");
        watcher.emplace([&, waitsOn] {
            if (!waitingOn(waitsOn))
                return false;
            if (caption.isNull()) {
                closeAsTheWindowManagerDoes();
                caption = QStringLiteral("");
                return false;
            }
            // The operator reads that the program will close when the save
            // has ended; then the rows are let go.
            caption = w->Panel5->caption();
            if (!caption.contains(Texts::closesAfterTheStep(true)) && sinceSave.elapsed() < 10000)
                return false;
            holding_->rollback();
            return true;
        });
    }
    sinceSave.start();
    save();
    QTRY_VERIFY(!w->isVisible());
    if (!held.isEmpty())
        QVERIFY2(caption.endsWith(QStringLiteral("\n") + Texts::closesAfterTheStep(true)), qPrintable(caption));
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(boxes->errorDialogs.isEmpty());
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2012-02-01"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    QCOMPARE(sent(TriggerSwitch::kSwitchOff), 1);
    QCOMPARE(sent(TriggerSwitch::kSwitchOn), 1);
}

// The window manager's close while a save waits on a row another operator
// holds past the lock timeout: the operator reads that nothing was written,
// and the window closes once that box is answered, not while it is up.
void InvoiceJobWaitTest::closeDuringASaveThatFailsWaitsForItsBox()
{
    editWhileAnotherOperatorConnects(2);
    holdRows(kHoldLedger);
    bool closed = false;
    const Watcher watcher([&] {
        if (!waitingOn("update MOVIMIENTO"))
            return false;
        closeAsTheWindowManagerDoes();
        closed = true;
        return true;
    });
    bool openWhileTheBoxWasUp = false;
    boxes->onErrorBox = [&] {
        // A real box turns the loop until the operator answers it.
        QTest::qWait(200);
        openWhileTheBoxWasUp = w->isVisible();
    };
    save();
    QVERIFY(closed);
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("No se grabó nada")), qPrintable(boxes->errorBoxes[0]));
    QVERIFY(openWhileTheBoxWasUp);
    QTRY_VERIFY(!w->isVisible());
    holding_->rollback();
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
}

// The window manager's close while a lookup waits on a silent link: the
// lookup ends (the watch gives the link up, the connection is made again),
// then the window closes. Nothing is written.
void InvoiceJobWaitTest::closeDuringALookupWaitEndsOnceItIsOver()
{
    constexpr int kRequestTimeout = 2;
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    connectThroughRelay(relay, kRequestTimeout);
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(relay.silenceNow(), 1LL);
    bool closedWhileWaiting = false;
    const Watcher watcher(closesWhileWaiting(closedWhileWaiting));
    lookUp(QStringLiteral("FV"), QStringLiteral("102"));
    QVERIFY(closedWhileWaiting);
    QTRY_VERIFY(!w->isVisible());
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(sent(TriggerSwitch::kSwitchOff), 0);
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    relay.endSilenced();
}

// The same for the attach to a server that accepts and never answers: the
// close held while it waits is served once its error is out.
void InvoiceJobWaitTest::closeDuringAConnectionsWaitEndsOnceItIsOver()
{
    constexpr int kRequestTimeout = 2;
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    relay.silenceAfterRoundTrip(0);
    entry.replace(s.hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
    dm->Valmora->params().setValue(QStringLiteral("RequestTimeout"), QString::number(kRequestTimeout));
    dm->Valmora->params().setValue(QStringLiteral("ConnectTimeout"), QString::number(kRequestTimeout));
    bool closedWhileWaiting = false;
    const Watcher watcher(closesWhileWaiting(closedWhileWaiting));
    login();
    leave(w->Cia);
    QVERIFY(closedWhileWaiting);
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY(!dm->Valmora->connected());
    relay.endSilenced();
}

// Keys and clicks while a save waits on a held ledger row, before the
// server has been asked whether it works: none reaches the window. The save
// is written once, with one S1 and one S3, and the fields keep what they
// showed.
void InvoiceJobWaitTest::inputDuringASaveWaitChangesNothing()
{
    editWhileAnotherOperatorConnects(60);
    holdRows(kHoldLedger);
    const QString pref = w->Pref->text();
    const QString numero = w->Numero->text();
    const QString due = qobject_cast<QLineEdit*>(w->Vence->editor())->text();
    bool pressed = false;
    QStringList shownAfter;
    const Watcher watcher([&] {
        if (!waitingOn("update MOVIMIENTO"))
            return false;
        if (!pressed) {
            QWidget* focused = w->focusWidget() ? w->focusWidget() : w.get();
            for (const Qt::Key key : {Qt::Key_A, Qt::Key_Return, Qt::Key_F2, Qt::Key_Escape})
                QTest::keyClick(focused, key);
            QTest::mouseClick(w->SpeedButton3, Qt::LeftButton);
            QTest::mouseClick(w->SpeedButton2, Qt::LeftButton);
            pressed = true;
            return false;
        }
        shownAfter = {w->Pref->text(), w->Numero->text(), qobject_cast<QLineEdit*>(w->Vence->editor())->text(),
                      w->isVisible() ? QStringLiteral("open") : QStringLiteral("closed")};
        holding_->rollback();
        return true;
    });
    save();
    QVERIFY(pressed);
    QCOMPARE(shownAfter, (QStringList{pref, numero, due, QStringLiteral("open")}));
    QTRY_VERIFY(!w->isVisible());
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(boxes->messages.isEmpty());
    QVERIFY(boxes->errorDialogs.isEmpty());
    QCOMPARE(sent(TriggerSwitch::kSwitchOff), 1);
    QCOMPARE(sent(TriggerSwitch::kSwitchOn), 1);
    QCOMPARE(sent("UPDATE FACTURAS"), 1);
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.debts(), 0);
}

void InvoiceJobWaitTest::unitWritesWhatWasConfirmedAtF2_data()
{
    QTest::addColumn<bool>("closeDataSets");
    QTest::newRow("the window's datasets closed") << true;
    QTest::newRow("another due date and salesperson posted") << false;
}

// What the window's datasets hold or are told while the save waits does
// not change what it writes: the values confirmed at F2.
void InvoiceJobWaitTest::unitWritesWhatWasConfirmedAtF2()
{
    QFETCH(bool, closeDataSets);
    // Over a slow link the loop turns during S1 already, before the unit
    // reads anything.
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port, std::chrono::milliseconds(40));
    connectThroughRelay(relay, 5);
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    bool changed = false;
    int refusedHere = 0;
    const Watcher watcher([&] {
        if (!waitingOn(TriggerSwitch::kSwitchOff) || sent("UPDATE FACTURAS") > 0)
            return false;
        try {
            if (closeDataSets) {
                w->CFactura->close();
                // The list's cursor is still open: letting it go needs the
                // server, which is refused while the save's call waits.
                w->CVendedor->close();
            } else {
                // Only the dataset: the bound controls would look the new
                // salesperson up in the list, on the server.
                w->CFactura->disableControls();
                w->CFactura->edit();
                w->CFacturaFACT_VENCE->setValue(Value::date(QDate(2030, 7, 9)));
                w->CFacturaVEND_COD->setValue(Value::integer(150));
                w->CFactura->post();
            }
        } catch (const CallWhileWaiting&) {
            ++refusedHere;
        }
        changed = true;
        return true;
    });
    save();
    QVERIFY(changed);
    refusalsExpected_ = refusedHere + (closeDataSets ? 1 : 0);
    QTRY_VERIFY(!w->isVisible());
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE, VEND_COD")),
             QStringLiteral("FACT_VENCE 2012-02-01 VEND_COD 1"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
}

// Work on the connection whose call waits, tried from what the loop runs
// meanwhile: each is refused before anything is sent, and the waiting save
// goes on to write.
void InvoiceJobWaitTest::workOnTheAttachmentOfAWaitingCallIsRefused()
{
    editWhileAnotherOperatorConnects(60);
    holdRows(kHoldLedger);
    QStringList refused;
    const Watcher watcher([&] {
        if (!waitingOn("update MOVIMIENTO"))
            return false;
        const std::vector<std::pair<QString, std::function<void()>>> works = {
            {QStringLiteral("statement"),
             [&] {
                 SqlQuery q;
                 q.setSqlConnection(dm->Valmora);
                 q.execute({}, "update MOVIMIENTO_CLIENTES set mvcl_vence = null where mvcl_idref = 1");
             }},
            {QStringLiteral("transaction"), [&] { dm->Valmora->startTransaction(); }},
            {QStringLiteral("disconnect"), [&] { dm->Valmora->setConnected(false); }},
        };
        for (const auto& [name, work] : works) {
            try {
                work();
            } catch (const CallWhileWaiting&) {
                refused << name;
            }
        }
        holding_->rollback();
        return true;
    });
    save();
    refusalsExpected_ = 3;
    QCOMPARE(refused, (QStringList{QStringLiteral("statement"), QStringLiteral("transaction"), QStringLiteral("disconnect")}));
    QTRY_VERIFY(!w->isVisible());
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

// A fault of the program's own in a handler that runs during a wait (a
// resize, which the gate lets through, that throws): no box may wait on the
// operator in the middle of the call. The error is logged, and the save
// goes on to write.
void InvoiceJobWaitTest::errorOfAHandlerDuringAWaitIsLoggedNotShown()
{
    struct Throwing : QWidget {
        using QWidget::QWidget;
        bool armed = false;
        void resizeEvent(QResizeEvent*) override
        {
            if (std::exchange(armed, false))
                throw std::runtime_error("fallo de prueba al redimensionar");
        }
    };
    auto* throwing = new Throwing(w.get());
    throwing->setGeometry(0, 0, 10, 10);
    throwing->show();
    editWhileAnotherOperatorConnects(60);
    holdRows(kHoldLedger);
    bool resized = false;
    const Watcher watcher([&] {
        if (!waitingOn("update MOVIMIENTO"))
            return false;
        throwing->armed = true;
        throwing->resize(12, 12);
        resized = !throwing->armed;
        holding_->rollback();
        return true;
    });
    save();
    QVERIFY(resized);
    QTRY_VERIFY(!w->isVisible());
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(boxes->errorDialogs.isEmpty());
    QVERIFY(boxes->messages.isEmpty());
    QVERIFY2(reads.logLines().join('|').contains(QStringLiteral("fallo de prueba al redimensionar")),
             qPrintable(reads.logLines().join('|')));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    InvoiceJobWaitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceJobWaitTest.moc"
