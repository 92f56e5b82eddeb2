// The tool's one job through the real window: looking an invoice up, and
// the window painting while a lookup, a save or a connection waits on a
// silent link.
#include "InvoiceJobFixture.h"

class InvoiceJobLookupTest : public InvoiceJobFixture {
    Q_OBJECT

private slots:
    void lookupShowsTheInvoiceReadyToEdit();
    void lookupFindingNothingDropsTheLoadedInvoice_data();
    void lookupFindingNothingDropsTheLoadedInvoice();
    void prefixWithAQuoteIsFound();
    void twoLookupsInARow();
    void lookupBeforeAnyConnection();
    void salespersonBeyondTheFirstPacketShowsByName();
    void invoiceGoneBetweenTheTwoQueries();
    void lookupAfterALostConnectionShowsTheInvoice_data();
    void lookupAfterALostConnectionShowsTheInvoice();
    void saveOnASilentLinkKeepsTheBusyPanelPainted();
    void lookupOnASilentLinkKeepsTheWindowPainting();
    void connectionToAServerThatNeverAnswersKeepsTheWindowPainting();
};

void InvoiceJobLookupTest::lookupShowsTheInvoiceReadyToEdit()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(w->Nit->text(), QStringLiteral("800123456-7"));
    QCOMPARE(w->NomTerc->text(), QStringLiteral("Comercial Andina S.A."));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Andrés Peñalosa"));
    QCOMPARE(qobject_cast<QLineEdit*>(w->Vence->editor())->text(), QStringLiteral("5/3/2011"));
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    QVERIFY(w->SpeedButton3->isEnabled());
    QCOMPARE(w->IdFactura, 1);
    QVERIFY(!w->CBorrar->active());
    QVERIFY(w->Nit->hasFocus()); // Enter in the number moved on
}

void InvoiceJobLookupTest::lookupFindingNothingDropsTheLoadedInvoice_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("number");
    QTest::newRow("no such invoice") << "FV" << "555";
    QTest::newRow("blank after prefix") << "FV " << "100x";
    QTest::newRow("or always true") << "' or '1'='1" << "100";
    QTest::newRow("second statement") << "x'; delete from FACTURAS; --" << "100";
    QTest::newRow("longer than the column") << "FVFVFVFVFV" << "100";
    QTest::newRow("number longer than its column") << "FV" << "1000000";
    QTest::newRow("a character the column's set lacks") << QStringLiteral("FΩ") << "100";
    QTest::newRow("a number the column's set cannot hold") << "FV" << QStringLiteral("１００");
}

void InvoiceJobLookupTest::lookupFindingNothingDropsTheLoadedInvoice()
{
    QFETCH(QString, prefix);
    QFETCH(QString, number);
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("101"));
    QCOMPARE(w->IdFactura, 2);
    typeDueDate(QStringLiteral("1/1/2030"));
    const QString before = reads.invoice(2, QStringLiteral("FACT_VENCE, VEND_COD"));

    // Another number typed, F2 before leaving the field: the invoice on the
    // screen is not the one loaded, so nothing is saved.
    w->Pref->setText(prefix);
    w->Numero->setText(number);
    w->Numero->setFocus();
    QTRY_VERIFY(w->Numero->hasFocus());
    save();
    QVERIFY(w->isVisible());
    QVERIFY(!w->SpeedButton3->isEnabled());

    // Its lookup finds nothing, says nothing and drops the invoice.
    leave(w->Numero);
    QVERIFY(boxes->errorBoxes.isEmpty());
    QVERIFY(boxes->messages.isEmpty());
    QCOMPARE(w->IdFactura, 0);
    QVERIFY(!w->CFactura->active());
    QCOMPARE(w->Nit->text(), QString());
    QCOMPARE(w->NomTerc->text(), QString());
    QCOMPARE(w->Vend->text(), QString());
    QCOMPARE(w->Vence->text(), QString());
    QVERIFY(!w->SpeedButton3->isEnabled());

    // F2 now writes nothing at all.
    save();
    QVERIFY(boxes->errorBoxes.isEmpty());
    QVERIFY(w->isVisible());
    QCOMPARE(sent("alter trigger"), 0);
    QCOMPARE(sent("UPDATE FACTURAS"), 0);
    QCOMPARE(reads.invoice(2, QStringLiteral("FACT_VENCE, VEND_COD")), before);
    QCOMPARE(reads.value(QStringLiteral("select count(*) as n from FACTURAS;")), QStringLiteral("N 8"));
}

void InvoiceJobLookupTest::prefixWithAQuoteIsFound()
{
    connectCompany();
    lookUp(QStringLiteral("O'K"), QStringLiteral("7"));
    QCOMPARE(w->IdFactura, 4);
    QCOMPARE(w->NomTerc->text(), QStringLiteral("O'Brien & Cía."));
}

void InvoiceJobLookupTest::twoLookupsInARow()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/1/2030"));
    lookUp(QStringLiteral("FC"), QStringLiteral("100"));
    QCOMPARE(w->IdFactura, 6);
    QCOMPARE(qobject_cast<QLineEdit*>(w->Vence->editor())->text(), QStringLiteral("4/4/2011"));
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2011-03-05"));
}

void InvoiceJobLookupTest::lookupBeforeAnyConnection()
{
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(boxes->errorBoxes, QStringList{QStringLiteral("No hay conexión con la base de datos.")});
    QVERIFY(!dm->Valmora->connected());
    QVERIFY(statements.isEmpty());
    QVERIFY(!w->CFactura->active());
}

void InvoiceJobLookupTest::salespersonBeyondTheFirstPacketShowsByName()
{
    connectCompany();
    QCOMPARE(w->CVendedor->recordCount(), 100);
    lookUp(QStringLiteral("FV"), QStringLiteral("102"));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Vendedor 140"));
}

// The connection is lost while the operator looks at an invoice: the
// server restarted (the old link is closed) or the link went silent. The
// next lookup connects again, once, with the same parameters, and shows the
// invoice asked for with no message; the salesperson list is read again
// through the new connection, so a salesperson beyond its first packet
// still shows by name.
void InvoiceJobLookupTest::lookupAfterALostConnectionShowsTheInvoice_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("the server restarted") << false;
    QTest::newRow("the link went silent") << true;
}

void InvoiceJobLookupTest::lookupAfterALostConnectionShowsTheInvoice()
{
    QFETCH(bool, silent);
    constexpr int kRequestTimeout = 2;
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    connectThroughRelay(relay, kRequestTimeout);
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(w->IdFactura, 1);
    const long long connections = relay.connections();
    if (silent)
        QCOMPARE(relay.silenceNow(), 1LL);
    else
        relay.cutAfterRoundTrip(relay.roundTrips());
    QElapsedTimer answered;
    answered.start();
    lookUp(QStringLiteral("FV"), QStringLiteral("102"));
    QVERIFY2(answered.elapsed() < (kRequestTimeout + 3) * 1000, qPrintable(QString::number(answered.elapsed())));
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(boxes->messages.isEmpty());
    // The reconnection; on a silent link, first the question that found the
    // old attachment idle on the server.
    QCOMPARE(relay.connections(), connections + (silent ? 2 : 1));
    QCOMPARE(w->IdFactura, 3);
    QCOMPARE(w->Nit->text(), QStringLiteral("79888777"));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Vendedor 140"));
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    QVERIFY(w->SpeedButton3->isEnabled());
    relay.endSilenced();
}

// The link goes silent after S1: while the save waits for the unit's
// answer, the busy panel stays up and the window goes on painting; the
// request is given up after its timeout, the trigger is switched on again
// through a new connection and the operator reads that nothing was written.
void InvoiceJobLookupTest::saveOnASilentLinkKeepsTheBusyPanelPainted()
{
    constexpr int kRequestTimeout = 2;
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    connectThroughRelay(relay, kRequestTimeout);
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    interfere = [&](const QByteArray& sql) {
        if (sql == TriggerSwitch::kSwitchOff)
            relay.silenceAfterRoundTrip(relay.roundTrips() + 1);
    };
    PaintCounter paints(w->Panel5);
    // The panel tells of the wait; Esc, with no server to hear it, neither
    // stops the save nor closes the window.
    QString waitingCaption;
    const Watcher watcher([&] {
        if (!programWaits().waiting() || !w->Panel5->caption().contains(QStringLiteral("Esperando respuesta del servidor (")))
            return false;
        waitingCaption = w->Panel5->caption();
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w.get(), Qt::Key_Escape);
        return true;
    });
    bool panelPaintedWhileWaiting = false;
    QElapsedTimer answered;
    QElapsedTimer sinceUpdate;
    const Watcher painter([&] {
        if (answered.elapsed() < kRequestTimeout * 500)
            return false;
        if (!sinceUpdate.isValid()) {
            paints.count = 0;
            w->Panel5->update();
            sinceUpdate.start();
            return false;
        }
        if (sinceUpdate.elapsed() < 200)
            return false;
        panelPaintedWhileWaiting = programWaits().waiting() && w->Panel5->isVisible() && paints.count > 0;
        return true;
    });
    answered.start();
    save();
    QVERIFY2(answered.elapsed() < (2 * kRequestTimeout + 3) * 1000, qPrintable(QString::number(answered.elapsed())));
    QVERIFY(panelPaintedWhileWaiting);
    QVERIFY2(waitingCaption.startsWith(QStringLiteral("Actualizando factura. Espere un momento...\n")),
             qPrintable(waitingCaption));
    QVERIFY(w->isVisible());
    QCOMPARE(relay.silences(), 1LL);
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("No se grabó nada")), qPrintable(boxes->errorBoxes[0]));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    QVERIFY(!w->Panel5->isVisible());
    relay.endSilenced();
}

// The link goes silent before a lookup: once it has waited a moment the
// lookup shows its busy panel and the window goes on painting; Esc does not
// give it up nor close the window. The watch gives the request up, the
// connection is made again and the invoice shows; the panel goes.
void InvoiceJobLookupTest::lookupOnASilentLinkKeepsTheWindowPainting()
{
    constexpr int kRequestTimeout = 3;
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    connectThroughRelay(relay, kRequestTimeout);
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(w->IdFactura, 1);
    QVERIFY(!w->Panel5->isVisible());
    const long long connections = relay.connections();
    QCOMPARE(relay.silenceNow(), 1LL);
    PaintCounter paints(w->Panel5);
    QString caption;
    int paintsWhileWaiting = -1;
    const Watcher watcher([&] {
        if (!programWaits().waiting() || !w->Panel5->isVisible())
            return false;
        if (caption.isEmpty()) {
            caption = w->Panel5->caption();
            paints.count = 0;
            w->Panel5->update();
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w.get(), Qt::Key_Escape);
            return false;
        }
        paintsWhileWaiting = paints.count;
        return true;
    });
    QElapsedTimer answered;
    answered.start();
    lookUp(QStringLiteral("FV"), QStringLiteral("102"));
    QVERIFY2(answered.elapsed() < (kRequestTimeout + 4) * 1000, qPrintable(QString::number(answered.elapsed())));
    QVERIFY2(caption.startsWith(QStringLiteral("Buscando la factura. Espere un momento...")), qPrintable(caption));
    QVERIFY(paintsWhileWaiting > 0);
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(w->isVisible());
    QVERIFY(!w->Panel5->isVisible());
    QCOMPARE(relay.connections(), connections + 2); // the question that found it idle, then the reconnection
    QCOMPARE(w->IdFactura, 3);
    QCOMPARE(w->Nit->text(), QStringLiteral("79888777"));
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    QVERIFY(w->SpeedButton3->isEnabled());
    relay.endSilenced();
}

// The server accepts the connection and never answers: the attach waits
// for its bound with the window painting, the busy panel counting the
// seconds, and the operator's keys dropped; then the error, and the window
// waits for the operator again.
void InvoiceJobLookupTest::connectionToAServerThatNeverAnswersKeepsTheWindowPainting()
{
    constexpr int kRequestTimeout = 3;
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    relay.silenceAfterRoundTrip(0); // the attach's first request, and every one after it
    entry.replace(s.hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
    dm->Valmora->params().setValue(QStringLiteral("RequestTimeout"), QString::number(kRequestTimeout));
    dm->Valmora->params().setValue(QStringLiteral("ConnectTimeout"), QString::number(kRequestTimeout));
    PaintCounter paints(w->Panel5);
    QString caption;
    QString line;
    int paintsWhileWaiting = -1;
    const Watcher watcher([&] {
        if (!programWaits().waiting() || !w->Panel5->isVisible())
            return false;
        if (caption.isEmpty()) {
            caption = w->Panel5->caption();
            paints.count = 0;
            w->Panel5->update();
            return false;
        }
        if (!w->Panel5->caption().contains(QStringLiteral("Esperando respuesta del servidor (")))
            return false;
        line = w->Panel5->caption();
        paintsWhileWaiting = paints.count;
        return true;
    });
    login();
    QElapsedTimer answered;
    answered.start();
    leave(w->Cia);
    QVERIFY2(answered.elapsed() < (kRequestTimeout + 4) * 1000, qPrintable(QString::number(answered.elapsed())));
    QVERIFY2(answered.elapsed() >= kRequestTimeout * 1000, qPrintable(QString::number(answered.elapsed())));
    QVERIFY2(caption.startsWith(QStringLiteral("Conectando a la base de datos EMP ...")), qPrintable(caption));
    QVERIFY2(line.contains(QStringLiteral("Esperando respuesta del servidor (")), qPrintable(line));
    QVERIFY(paintsWhileWaiting > 0);
    QCOMPARE(relay.silences(), 1LL);
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(
                 QStringLiteral("La base de datos no respondió en %1 segundos al conectar: se abandonó la conexión.")
                     .arg(kRequestTimeout)),
             qPrintable(boxes->errorBoxes[0]));
    QVERIFY(!w->Panel5->isVisible());
    QVERIFY(!dm->Valmora->connected());
    QVERIFY(!programWaits().waiting());
    relay.endSilenced();
}

void InvoiceJobLookupTest::invoiceGoneBetweenTheTwoQueries()
{
    connectCompany();
    interfere = [this](const QByteArray& s) {
        if (s.startsWith("SELECT * FROM FACTURAS"))
            reads.sql(QStringLiteral("delete from FACTURAS where FACT_ID = 1; commit;"));
    };
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(boxes->messages, QStringList{QStringLiteral("No se encontró la factura de venta FV100")});
    QVERIFY(!w->isVisible());
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    InvoiceJobLookupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceJobLookupTest.moc"
