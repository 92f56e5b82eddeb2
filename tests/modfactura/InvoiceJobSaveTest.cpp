// The tool's one job through the real window: what F2 writes, what it
// refuses before the database, and the invoice and ledger afterwards.
#include "InvoiceJobFixture.h"

// Drives connect, lookup, edit and F2 in the window, then compares the database, the log and the
// recorded boxes with what the operator did. A test that loads an invoice connects first, then
// edits, then calls save(). The shared statements list holds the SQL that went out, interfere can
// act on or fail a statement as it goes out, and reads looks at the result apart from the window.
// Slots ending in _data supply the rows with which Qt Test repeats the slot of the same name.
// After a save that got as far as the trigger, the trigger must be active again, whether or not
// the save succeeded.
class InvoiceJobSaveTest : public InvoiceJobFixture {
    Q_OBJECT

private slots:
    void saveWritesInvoiceAndLedgerWithTheTriggerOff_data();
    void saveWritesInvoiceAndLedgerWithTheTriggerOff();
    void emptiedDueDateIsNullEverywhere();
    void rowChangedByAnotherUser();
    void salespersonDeletedBeforeTheSave();
    void failedSaveWritesNothingAndCanBeRepeated_data();
    void failedSaveWritesNothingAndCanBeRepeated();
    void saveWithoutInvoiceReachesNothing();
    void requiredFieldEmptyStopsBeforeTheDatabase();
    void accentedInvoiceWithCentsSaves();
};

void InvoiceJobSaveTest::saveWritesInvoiceAndLedgerWithTheTriggerOff_data()
{
    QTest::addColumn<QString>("dueDate");   // typed, empty: left alone
    QTest::addColumn<QString>("salesperson"); // typed, empty: left alone
    QTest::addColumn<QString>("expectedDue");
    QTest::addColumn<QString>("expectedSalesperson");
    // Counts the UPDATE statements for the invoice row alone. In the last row the typed date
    // equals the stored one, so its single update comes from the salesperson.
    QTest::addColumn<int>("invoiceUpdates");
    QTest::newRow("both") << "5/3/2012" << "Vendedor 150" << "2012-03-05" << "150" << 1;
    QTest::newRow("salesperson only") << "" << "Vendedor 150" << "2011-03-05" << "150" << 1;
    // With nothing edited the invoice gets no UPDATE, yet the trigger switches and the ledger
    // update still run: the ledger goes from 2000-01-01 to 2011-03-05.
    QTest::newRow("nothing") << "" << "" << "2011-03-05" << "1" << 0;
    // A day/month/year workstation: 5 March, not 3 May.
    QTest::newRow("day before month") << "05/03/2011" << "Mar" << "2011-03-05" << "2" << 1;
}

void InvoiceJobSaveTest::saveWritesInvoiceAndLedgerWithTheTriggerOff()
{
    QFETCH(QString, dueDate);
    QFETCH(QString, salesperson);
    QFETCH(QString, expectedDue);
    QFETCH(QString, expectedSalesperson);
    QFETCH(int, invoiceUpdates);
    // Moves every ledger row with this id off its date first, so the right dates afterwards can
    // only come from the save. Movement 4 is among them and must keep 2000-01-01.
    reads.sql(QStringLiteral("update MOVIMIENTO_CLIENTES set mvcl_vence = '2000-01-01' where mvcl_idref = 1; commit;"));
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    if (!salesperson.isEmpty())
        chooseSalesperson(salesperson);
    if (!dueDate.isEmpty())
        typeDueDate(dueDate);
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(!w->isVisible()); // the program ends
    QCOMPARE(sent("UPDATE FACTURAS"), invoiceUpdates);
    QCOMPARE(sent(TriggerSwitch::kSwitchOff), 1);
    QCOMPARE(sent(TriggerSwitch::kSwitchOn), 1);
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE, VEND_COD")),
             QStringLiteral("FACT_VENCE %1 VEND_COD %2").arg(expectedDue, expectedSalesperson));
    // Every movement of the invoice follows its due date, and no other one.
    QCOMPARE(reads.ledger(1), QStringLiteral("V %1 %1 %1").arg(expectedDue));
    // Movement 4 carries the same mvcl_idref but is not one of the invoice's three, so a ledger
    // update that filtered on the id alone would fail here.
    QCOMPARE(reads.value(QStringLiteral("select mvcl_vence from MOVIMIENTO_CLIENTES where mvcl_id = 4;")),
             QStringLiteral("MVCL_VENCE 2000-01-01"));
    QCOMPARE(reads.ledger(3), QStringLiteral("V 2011-12-31"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0")); // the trigger did not fire
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void InvoiceJobSaveTest::emptiedDueDateIsNullEverywhere()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    // A null string empties the editor and types nothing, which the save must store as NULL rather
    // than keep the old date.
    typeDueDate(QString());
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    // coalesce spells a null as text, so the comparison cannot confuse it with a missing value.
    QCOMPARE(reads.invoice(1, QStringLiteral("coalesce(FACT_VENCE, 'NULL') as v")),
             QStringLiteral("V NULL"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V NULL NULL NULL"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
}

void InvoiceJobSaveTest::rowChangedByAnotherUser()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    // Changes a column the operator never edits, after the lookup has read it. The save must still
    // notice, so finding the row by its key and the edited fields would not be enough.
    reads.sql(QStringLiteral("update FACTURAS set FACT_TOTAL = FACT_TOTAL + 1 where FACT_ID = 1; commit;"));
    typeDueDate(QStringLiteral("1/2/2012"));
    save();
    QCOMPARE(boxes->errorDialogs, QStringList{QStringLiteral("Record not found or changed by another user")});
    QCOMPARE(boxes->beeps, 1);
    const QStringList log = reads.logLines();
    QCOMPARE(log.size(), 1);
    QVERIFY(log[0].endsWith(QStringLiteral(",Record not found or changed by another user")));
    QVERIFY(boxes->errorBoxes.isEmpty());
    // The conflict is on the invoice row only, but the ledger must stay as it was too: both are
    // written or neither is.
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2011-03-05"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QVERIFY(!w->isVisible()); // the change is lost and the program ends
}

void InvoiceJobSaveTest::salespersonDeletedBeforeTheSave()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    chooseSalesperson(QStringLiteral("Vendedor 150"));
    typeDueDate(QStringLiteral("1/2/2012"));
    // The deletion comes after the choice, so the window still holds code 150 and only the foreign
    // key on the server can refuse it.
    reads.sql(QStringLiteral("delete from VENDEDORES where VEND_COD = 150; commit;"));
    save();
    QCOMPARE(boxes->errorDialogs,
             QStringList{QStringLiteral("Está borrando o insertando un registro en la tabla Facturas que tiene "
                                        "una relación con otra tabla.")});
    const QStringList log = reads.logLines();
    QCOMPARE(log.size(), 1);
    QVERIFY2(log[0].contains(QStringLiteral(",SQL Server Error: violation of FOREIGN KEY")), qPrintable(log[0]));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    QCOMPARE(reads.invoice(1, QStringLiteral("VEND_COD")), QStringLiteral("VEND_COD 1"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QVERIFY(!w->isVisible());
}

void InvoiceJobSaveTest::failedSaveWritesNothingAndCanBeRepeated_data()
{
    QTest::addColumn<QByteArray>("when"); // the statement about to go out
    QTest::addColumn<QString>("what");    // refuse it, kill the attachment, or apply it and kill
    // S3 follows every one: a refused switch may have put its announcement
    // up first; one applied by the server whose answer was lost switched
    // the trigger off.
    QTest::newRow("trigger switch refused") << TriggerSwitch::kSwitchOff << "refuse";
    QTest::newRow("trigger switched off, answer lost") << TriggerSwitch::kSwitchOff << "apply and kill";
    // The trigger is already off when the link goes, so switching it on again takes a new
    // connection.
    QTest::newRow("connection lost before the invoice") << QByteArray("UPDATE FACTURAS") << "kill";
    QTest::newRow("ledger refused") << QByteArray("update MOVIMIENTO_CLIENTES") << "refuse";
    QTest::newRow("connection lost before the ledger") << QByteArray("update MOVIMIENTO_CLIENTES") << "kill";
}

void InvoiceJobSaveTest::failedSaveWritesNothingAndCanBeRepeated()
{
    QFETCH(QByteArray, when);
    QFETCH(QString, what);
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    typeDueDate(QStringLiteral("1/2/2012"));
    chooseSalesperson(QStringLiteral("Vendedor 150"));
    // Limits the interference to one strike; without it the second save below would fail as well.
    bool done = false;
    interfere = [&](const QByteArray& s) {
        // The match is a case-sensitive prefix, so the data rows must spell each statement as the
        // program sends it.
        if (done || !s.startsWith(when))
            return;
        done = true;
        // Throwing here stops the statement before it reaches the server, while the connection
        // stays up.
        if (what == QLatin1String("refuse"))
            throw DatabaseError(QStringLiteral("SQL Server Error: no permission for UPDATE access"));
        // Does the server's part by hand, then goes on to the kill below: the trigger is off, but
        // the program sees only a lost connection.
        if (what == QLatin1String("apply and kill"))
            reads.sql(QStringLiteral("alter trigger FACTURAS_AU inactive; commit;"));
        // Deleting from mon$attachments makes Firebird drop those connections, the window's
        // included; the one running this statement is spared.
        reads.sql(QStringLiteral("delete from mon$attachments where mon$attachment_id <> current_connection; commit;"));
    };
    save();
    QVERIFY(done);
    // The operator is told the error and that nothing was written.
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("No se grabó nada")), qPrintable(boxes->errorBoxes[0]));
    QVERIFY(boxes->errorDialogs.isEmpty()); // the trigger did go back on
    QCOMPARE(reads.logLines().size(), 1);
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QVERIFY(sent(TriggerSwitch::kSwitchOn) > 0);
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE, VEND_COD")),
             QStringLiteral("FACT_VENCE 2011-03-05 VEND_COD 1"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2011-03-05 2011-03-05 2011-03-05"));
    // The tool waits with the operator's values in edit mode.
    QVERIFY(w->isVisible());
    QVERIFY(!w->Panel5->isVisible());
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    QCOMPARE(qobject_cast<QLineEdit*>(w->Vence->editor())->text(), QStringLiteral("1/2/2012"));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Vendedor 150"));

    // F2 again saves.
    save();
    // Still one box, the one from the first attempt: the repeated save added none.
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY(!w->isVisible());
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE, VEND_COD")),
             QStringLiteral("FACT_VENCE 2012-02-01 VEND_COD 150"));
    QCOMPARE(reads.ledger(1), QStringLiteral("V 2012-02-01 2012-02-01 2012-02-01"));
    QCOMPARE(reads.triggerInactive(), QStringLiteral("I 0"));
    QCOMPARE(reads.auditRows(), QStringLiteral("N 0"));
}

void InvoiceJobSaveTest::saveWithoutInvoiceReachesNothing()
{
    connectCompany();
    // Drops the statements sent while connecting, so the emptiness check below covers the two save
    // attempts only.
    statements.clear();
    save(); // F2 while the button is off does nothing
    QVERIFY(boxes->errorBoxes.isEmpty());
    QVERIFY(!w->Panel5->isVisible());
    // The save itself, run with no invoice in edit mode, stops at the post.
    QMetaObject::invokeMethod(w.get(), [this] { w->SpeedButton3Click(w.get()); }, Qt::QueuedConnection);
    // The queued call runs in this turn of the loop, so its error is already recorded as a box on
    // the next line.
    QCoreApplication::processEvents();
    QCOMPARE(boxes->errorBoxes, QStringList{QStringLiteral("CFactura: el registro no está en edición.")});
    QVERIFY(statements.isEmpty());
    QVERIFY(!QFile::exists(logPath));
    QVERIFY(!w->Panel5->isVisible());
    QVERIFY(w->isVisible());
}

void InvoiceJobSaveTest::requiredFieldEmptyStopsBeforeTheDatabase()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    statements.clear();
    // Empties the dataset field directly, without going through the salesperson control.
    w->CFacturaVEND_COD->clear();
    save();
    QCOMPARE(boxes->errorDialogs, QStringList{QStringLiteral("Los campos VEND_COD,  son obligatorios.")});
    QVERIFY(boxes->errorBoxes.isEmpty());
    // value(0) gives an empty string when nothing was logged, so a missing line fails the check
    // instead of indexing past the end.
    QVERIFY(reads.logLines().value(0).endsWith(QStringLiteral(",Field 'VEND_COD' must have a value")));
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    // Not even the trigger switch went out: the required fields are checked before it.
    QVERIFY(statements.isEmpty());
    QVERIFY(w->isVisible());
    QVERIFY(!w->Panel5->isVisible()); // the tool waits for the operator
    // Completing the field, F2 saves.
    chooseSalesperson(QStringLiteral("Vendedor 150"));
    save();
    QCOMPARE(reads.invoice(1, QStringLiteral("VEND_COD")), QStringLiteral("VEND_COD 150"));
}

void InvoiceJobSaveTest::accentedInvoiceWithCentsSaves()
{
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("102"));
    QCOMPARE(w->NomTerc->text(), QStringLiteral("Peñalosa Muñoz Ltda."));
    typeDueDate(QStringLiteral("15/1/2012"));
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QVERIFY(boxes->errorDialogs.isEmpty());
    // The total was not edited but takes part in recognising the row, as rowChangedByAnotherUser
    // shows, so losing its cents on the way would turn this save into a conflict.
    QCOMPARE(reads.invoice(3, QStringLiteral("FACT_VENCE, FACT_TOTAL")),
             QStringLiteral("FACT_VENCE 2012-01-15 FACT_TOTAL 12345678901.23"));
    QCOMPARE(reads.ledger(3), QStringLiteral("V 2012-01-15"));
}

int main(int argc, char** argv)
{
    // Qt needs the application object before any widget exists, so it is built before the test and
    // destroyed after it.
    Application app(argc, argv);
    InvoiceJobSaveTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceJobSaveTest.moc"
