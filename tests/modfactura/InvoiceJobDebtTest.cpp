// The tool's one job through the real window: saves whose trigger step
// meets another operator, a lost connection or a refusal, the debts they
// leave and how they are paid; signals and Esc during a save.
#include "InvoiceJobFixture.h"

class InvoiceJobDebtTest : public InvoiceJobFixture {
    Q_OBJECT

private slots:
    void triggerSwitchesOfAnotherOperatorAreWaitedFor();
    void connectionLostWhileEditing();
    void triggerCannotBeSwitchedOnAgain_data();
    void triggerCannotBeSwitchedOnAgain();
    void ledgerAndTriggerBothRefused();
    void f2AfterAFailedReconnectionConnectsAgain();
    void launchArgumentsConnectionPaysADebt();
    void endingSignalDuringASaveWaitsForItsTriggerStep();
    void escGivesUpASaveWaitingOnAWorkingServer();
    void escWhileS3WaitsChangesNothing();
    void debtIsPaidOnceTheServerIsBackWithTheWindowOpen();
};

void InvoiceJobDebtTest::endingSignalDuringASaveWaitsForItsTriggerStep()
{
    // The session ends while the save is between its two switches, and the
    // loop turns there (as it does while a request waits on its link): the
    // window stays until the trigger is on again, then closes.
    TerminationSignals ending;
    bool signalled = false;
    connect(&ending, &TerminationSignals::received, w.get(), &TfModFactura::requestClose);
    connect(&ending, &TerminationSignals::received, this, [&signalled] { signalled = true; });
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    bool openWhenSwitchedOn = false;
    interfere = [&](const QByteArray& s) {
        if (s.startsWith("UPDATE FACTURAS")) {
            ::raise(SIGTERM);
            QTRY_VERIFY(signalled);
        }
        if (s == TriggerSwitch::kSwitchOn)
            openWhenSwitchedOn = w->isVisible();
    };
    save();
    QVERIFY2(openWhenSwitchedOn, "the window closed before the trigger was switched on again");
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QTRY_VERIFY(!w->isVisible());
}

// Another attachment holds the invoice's ledger rows, so the save's ledger
// update waits on a working server. Esc gives the wait up: the unit rolls
// back, the trigger goes back on, no debt stays, and the operator reads
// that nothing was written, with the window up to save again.
void InvoiceJobDebtTest::escGivesUpASaveWaitingOnAWorkingServer()
{
    editWhileAnotherOperatorConnects(60);
    SqlConnection other;
    connectAsAnotherOperator(other);
    SqlQuery holder;
    holder.setSqlConnection(&other);
    auto holding = std::make_unique<FbTransaction>(other.attachment());
    holder.execute({}, "update MOVIMIENTO_CLIENTES set mvcl_vence = mvcl_vence where mvcl_tiporef = 31 and mvcl_idref = 1",
                   holding.get());
    QString caption;
    QElapsedTimer sinceSave;
    const Watcher watcher([&] {
        // Not past a bound: the rows are let go, and the save writes.
        if (sinceSave.isValid() && sinceSave.elapsed() > 30000) {
            holding->rollback();
            return true;
        }
        // The operator presses Esc once the panel offers it.
        if (!programWaits().waiting() || sent("update MOVIMIENTO_CLIENTES") == 0
            || !w->Panel5->caption().endsWith(QStringLiteral("Esc: dejar de esperar.")))
            return false;
        caption = w->Panel5->caption();
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w.get(), Qt::Key_Escape);
        return true;
    });
    sinceSave.start();
    save();
    QVERIFY2(sinceSave.elapsed() < 30000, qPrintable(QString::number(sinceSave.elapsed())));
    QVERIFY2(caption.contains(QStringLiteral("\nEl servidor sigue trabajando (")), qPrintable(caption));
    QVERIFY2(caption.endsWith(QStringLiteral("s). Esc: dejar de esperar.")), qPrintable(caption));
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("No se grabó nada")), qPrintable(boxes->errorBoxes[0]));
    QVERIFY(boxes->errorDialogs.isEmpty());
    holding->rollback();
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE, VEND_COD")),
             QStringLiteral("FACT_VENCE 2011-03-05 VEND_COD 1"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    // Esc gave up the wait, not the job: the window waits with the
    // operator's values, and F2 saves them.
    QVERIFY(w->isVisible());
    QVERIFY(!w->Panel5->isVisible());
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    save();
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
}

// The server goes down while the save's unit waits on an invoice row
// another operator holds: every link is closed and no connection gets
// through (the relay stands for the server: the private server is every
// test's), so the unit fails and so does S3's new connection. The operator
// reads that the trigger may be off and that nothing was written, and
// leaves the window open. The server is back a few seconds later: with no
// key pressed, the program tries S3 again on its own, logs the failed
// attempt once, and within a minute the trigger is on, the debt gone, and
// the status line says so. No box for any of it.
void InvoiceJobDebtTest::debtIsPaidOnceTheServerIsBackWithTheWindowOpen()
{
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port);
    connectThroughRelay(relay, 2);
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    // The other operator reaches the server itself, not through the relay.
    other_.params() = dm->Valmora->params();
    other_.params().setValue(QStringLiteral("Database"), reads.database());
    other_.setConnected(true);
    holder_.setSqlConnection(&other_);
    holding_ = std::make_unique<FbTransaction>(other_.attachment());
    holder_.execute({}, kHoldInvoice, holding_.get());

    std::atomic<bool> down = false;
    relay.setRequestGate([&down](long long) { return !down.load(); });
    const Watcher restart([&] {
        if (!waitingOn("UPDATE FACTURAS"))
            return false;
        down = true; // the next request of any link, the watch's question included, finds it gone
        return true;
    });
    save();
    QVERIFY(down);
    QVERIFY(w->isVisible());
    QCOMPARE(boxes->errorDialogs.size(), 1);
    QVERIFY2(boxes->errorDialogs[0].startsWith(QStringLiteral("El disparador FACTURAS_AU puede haber quedado inactivo")),
             qPrintable(boxes->errorDialogs[0]));
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("No se grabó nada")), qPrintable(boxes->errorBoxes[0]));
    holding_->rollback();
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 1"));
    QCOMPARE(reads.debts(), 1);
    const qsizetype logged = reads.logLines().size();
    const qsizetype shown = boxes->shown.size();
    QVERIFY(w->Estado->text().isEmpty());

    // Down past the first attempt, a few seconds after the save.
    QElapsedTimer back;
    back.start();
    QTest::qWait(4500);
    down = false;
    QTRY_VERIFY_WITH_TIMEOUT(reads.triggerInactive() == QStringLiteral("I 0"), 60000);
    QVERIFY2(back.elapsed() < 60000, qPrintable(QString::number(back.elapsed())));
    QCOMPARE(reads.debts(), 0);
    QTRY_COMPARE(w->Estado->text(), QStringLiteral("El disparador FACTURAS_AU está activo de nuevo."));
    QVERIFY(w->Estado->isVisible());
    QVERIFY(w->isVisible());
    QVERIFY(!w->Panel5->isVisible());
    QCOMPARE(boxes->shown.size(), shown);
    const QStringList log = reads.logLines().mid(logged);
    QCOMPARE(log.size(), 2);
    QVERIFY2(log[0].contains(QStringLiteral(",No se pudo activar de nuevo el disparador FACTURAS_AU; el programa lo "
                                            "seguirá intentando mientras esté abierto")),
             qPrintable(log[0]));
    QVERIFY2(log[1].contains(QStringLiteral(",Disparador FACTURAS_AU activado en un nuevo intento")), qPrintable(log[1]));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    // Paid: no more attempts, and the operator's values wait for F2, which
    // clears the line.
    const int switchesOn = sent(TriggerSwitch::kSwitchOn);
    QTest::qWait(4000);
    QCOMPARE(sent(TriggerSwitch::kSwitchOn), switchesOn);
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    save();
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

// S3 waits on the trigger's row, which another operator's switch holds, on
// a server that says it works: Esc gives up only a unit's wait, so S3 goes
// on, is sent again once the other's switch has landed, and switches the
// trigger on. No debt, no warning.
void InvoiceJobDebtTest::escWhileS3WaitsChangesNothing()
{
    dm->Valmora->params().setValue(QStringLiteral("RequestTimeout"), QStringLiteral("1"));
    editWhileAnotherOperatorConnects(10);
    connectAsAnotherOperator(other_);
    holder_.setSqlConnection(&other_);
    interfere = [&](const QByteArray& sql) {
        if (sql == TriggerSwitch::kSwitchOn && !holding_ && sent(sql) == 1) {
            holding_ = std::make_unique<FbTransaction>(other_.attachment());
            holder_.execute({}, "alter trigger FACTURAS_AU inactive", holding_.get());
        }
    };
    bool pressed = false;
    QElapsedTimer sincePressed;
    const Watcher watcher([&] {
        if (!waitingOn(TriggerSwitch::kSwitchOn))
            return false;
        if (!pressed) {
            if (!programWaits().progress().serverWorking)
                return false;
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w.get(), Qt::Key_Escape);
            pressed = true;
            sincePressed.start();
            return false;
        }
        if (sincePressed.elapsed() < 300)
            return false;
        holding_->commit(); // the other's switch lands
        return true;
    });
    save();
    QVERIFY(pressed);
    QTRY_VERIFY(!w->isVisible());
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(boxes->errorDialogs.isEmpty());
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
}

// Another operator's save is between its S1 and its S3 (its announcement
// up, the trigger off), and its switches are in flight (each holds the
// trigger's row) when this save's go out: each of this save's switches
// waits, is refused when the lock timeout runs out, and is sent again once
// the other's has landed. This save's S3 then leaves the trigger off for
// the other save, whose own S3 switches it on.
void InvoiceJobDebtTest::triggerSwitchesOfAnotherOperatorAreWaitedFor()
{
    editWhileAnotherOperatorConnects(1);
    SqlConnection other;
    connectAsAnotherOperator(other);
    SqlQuery otherSwitch;
    otherSwitch.setSqlConnection(&other);
    otherSwitch.setParamCheck(false);
    Params othersSave;
    othersSave.add(Param(QStringLiteral("GRABACION"), FieldType::String, Value::text("otro-equipo/otra-grabacion")));
    Params withDeadline = othersSave;
    withDeadline.add(Param(QStringLiteral("PLAZO"), FieldType::Integer, Value::integer(600)));
    QCOMPARE(otherSwitch.executeForInteger(withDeadline, TriggerSwitch::kSwitchOff), std::optional<qint32>(1));

    std::unique_ptr<FbTransaction> inFlight;
    interfere = [&](const QByteArray& s) {
        if (s != TriggerSwitch::kSwitchOff && s != TriggerSwitch::kSwitchOn)
            return;
        if (sent(s) == 1) { // the first try: the other's switch holds the row
            inFlight = std::make_unique<FbTransaction>(other.attachment());
            otherSwitch.execute({}, "alter trigger FACTURAS_AU inactive", inFlight.get());
        } else if (inFlight) { // the try after the refusal: it has landed
            inFlight->commit();
            inFlight.reset();
        }
    };
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(!w->isVisible());
    QCOMPARE(sent(TriggerSwitch::kSwitchOff), 2);
    QCOMPARE(sent(TriggerSwitch::kSwitchOn), 2);
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 1")); // left to the other save
    const std::vector<Value> otherS3 =
        otherSwitch.executeForOutputs(othersSave, {OutputKind::Integer, OutputKind::Integer, OutputKind::Integer},
                                   TriggerSwitch::kSwitchOn);
    QCOMPARE(otherS3[0].toInt(), 1);
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void InvoiceJobDebtTest::connectionLostWhileEditing()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    reads.sql(QStringLiteral("delete from mon$attachments where mon$attachment_id <> current_connection; commit;"));
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void InvoiceJobDebtTest::triggerCannotBeSwitchedOnAgain_data()
{
    QTest::addColumn<bool>("atTheEnd"); // the program's end switches it on
    QTest::newRow("switched on as the program ends") << true;
    QTest::newRow("switched on at the next connection") << false;
}

void InvoiceJobDebtTest::triggerCannotBeSwitchedOnAgain()
{
    QFETCH(bool, atTheEnd);
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    bool refuse = true;
    interfere = [&refuse](const QByteArray& s) {
        if (refuse && s == TriggerSwitch::kSwitchOn)
            throw DatabaseError(QStringLiteral("SQL Server Error: no permission for ALTER access to TABLE FACTURAS"));
    };
    const auto closeBox = [&] {
        // The box is up: the window ends once it is answered.
        QCOMPARE(boxes->errorBoxes.size(), 1);
        QVERIFY(w->isVisible());
        refuse = !atTheEnd;
    };
    boxes->onErrorBox = closeBox;
    save();
    QVERIFY(boxes->errorBoxes[0].startsWith(QStringLiteral("El disparador FACTURAS_AU quedó inactivo")));
    QVERIFY(boxes->errorBoxes[0].contains(QStringLiteral("no permission for ALTER access")));
    // The change is in, and the box says so: the job ends as after a save.
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("quedó grabado")), qPrintable(boxes->errorBoxes[0]));
    QVERIFY(!boxes->errorBoxes[0].contains(QStringLiteral("No se grabó nada")));
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2012-02-01"));
    const QStringList log = reads.logLines();
    QVERIFY(log[0].contains(QStringLiteral(",El disparador FACTURAS_AU quedó inactivo")));
    if (atTheEnd) {
        QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
        QCOMPARE(reads.debts(), 0);
        QCOMPARE(log.size(), 2);
        QVERIFY(log[1].contains(QStringLiteral(",Disparador FACTURAS_AU activado al terminar el programa")));
        return;
    }
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 1"));
    QCOMPARE(reads.debts(), 1);
    QCOMPARE(log.size(), 2);
    QVERIFY2(log[1].contains(QStringLiteral(",Queda pendiente activar el disparador FACTURAS_AU al terminar el programa")),
             qPrintable(log[1]));

    // The next start connects to the company and pays the debt.
    w.reset();
    w = std::make_unique<TfModFactura>(*dm);
    refuse = false;
    boxes->messages.clear();
    w->show();
    connectCompany();
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    QCOMPARE(boxes->messages.size(), 1);
    QVERIFY2(boxes->messages[0].contains(QStringLiteral("ya está activo de nuevo")), qPrintable(boxes->messages[0]));
    QCOMPARE(reads.logLines().size(), 3);
    QCOMPARE(sent("UPDATE FACTURAS"), 1);
}

void InvoiceJobDebtTest::ledgerAndTriggerBothRefused()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    interfere = [](const QByteArray& s) {
        if (s.startsWith("update MOVIMIENTO_CLIENTES"))
            throw DatabaseError(QStringLiteral("SQL Server Error: lock conflict on no wait transaction"));
        if (s == TriggerSwitch::kSwitchOn)
            throw DatabaseError(QStringLiteral("SQL Server Error: no permission for ALTER access to TABLE FACTURAS"));
    };
    save();
    // The warning first, then the error that stopped the save.
    QCOMPARE(boxes->errorDialogs.size(), 1);
    QVERIFY(boxes->errorDialogs[0].startsWith(QStringLiteral("El disparador FACTURAS_AU quedó inactivo")));
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY(boxes->errorBoxes[0].startsWith(QStringLiteral("SQL Server Error: lock conflict on no wait transaction\n"
                                                           "No se grabó nada")));
    QCOMPARE(reads.logLines().size(), 2); // the warning and the error
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 1"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    QVERIFY(w->isVisible());
    QVERIFY(!w->Panel5->isVisible());
    // Esc ends the program; the trigger step it owes is tried once more.
    interfere = nullptr;
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w.get(), Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.debts(), 0);
    QCOMPARE(reads.logLines().size(), 3);
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2011-03-05"));
}

void InvoiceJobDebtTest::f2AfterAFailedReconnectionConnectsAgain()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    // The attachment is lost while the operator edits, and the company
    // cannot be opened again for a moment.
    reads.sql(QStringLiteral("delete from mon$attachments where mon$attachment_id <> current_connection; commit;"));
    const QString file = dir->filePath(QStringLiteral("datos/EMP/valmora.fdb"));
    QVERIFY(QFile::rename(file, file + QStringLiteral(".fuera")));
    save();
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("No se grabó nada")), qPrintable(boxes->errorBoxes[0]));
    QVERIFY(!dm->Valmora->connected());
    QVERIFY(w->isVisible());
    QVERIFY(w->SpeedButton3->isEnabled());
    // The company is back: F2 connects again and saves.
    QVERIFY(QFile::rename(file + QStringLiteral(".fuera"), file));
    save();
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void InvoiceJobDebtTest::launchArgumentsConnectionPaysADebt()
{
    // A run on this machine died with the trigger off.
    SaveJournal::Change change;
    change.database = reads.database();
    change.user = TestEnv::server().sysdbaUser;
    change.invoice = QStringLiteral("FV100");
    change.id = 1;
    SaveJournal(dir->filePath(QStringLiteral("estado"))).owe(change);
    reads.sql(QStringLiteral("alter trigger FACTURAS_AU inactive; commit;"));
    const TestEnv::Server s = TestEnv::server();
    w.reset();
    boxes->messages.clear();
    w = std::make_unique<TfModFactura>(
        *dm, LaunchArguments(std::vector<std::string>{"modfactura", entry.toStdString(), s.sysdbaUser.toStdString(),
                                                      s.sysdbaPassword.toStdString(), kCompany.toStdString()}));
    QVERIFY(dm->Valmora->connected());
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QVERIFY(boxes->messages.contains(QStringLiteral("El disparador FACTURAS_AU de esta compañía estaba inactivo, y una grabación "
                                                    "de este equipo que no terminó había dejado pendiente activarlo; ya "
                                                    "está activo de nuevo.")));
    QCOMPARE(reads.debts(), 0);
    QCOMPARE(reads.logLines().size(), 1);
    QVERIFY(boxes->errorBoxes.isEmpty());
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    InvoiceJobDebtTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceJobDebtTest.moc"
