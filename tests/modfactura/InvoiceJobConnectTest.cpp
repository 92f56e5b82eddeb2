// The tool's one job through the real window: connecting to a company, and
// what the window keeps when the operator changes company.
#include "InvoiceJobFixture.h"

// Runs the window against throwaway company databases and checks what a connection attempt leaves
// behind: the link, the salesperson list, the loaded invoice and the rows on disk. A test fills in
// the login fields and then leaves the company field, which is the step that makes the window
// connect. Results are read from four sides: the window's widgets and datasets, the error boxes
// caught in boxes, the statements counted by statements and sent, and the database itself through
// reads or a CompanyReads on a second company. Order matters, because those counts accumulate
// within a test.
class InvoiceJobConnectTest : public InvoiceJobFixture {
    Q_OBJECT

private slots:
    // Qt Test calls the slot ending in _data first, then runs its partner once for each row it
    // adds.
    void emptyLoginDoesNothing_data();
    void emptyLoginDoesNothing();
    void wrongPasswordShowsTheClientsText();
    void leavingTheCompanyTwiceReadsTheListThroughTheNewConnection();
    void invoiceOfTheCompanyLeftIsNeverWrittenToAnother();
    void launchedThenTabThroughTheCompanyReachesEverySalesperson();
    void anotherCompanyKeepsTheLoadedInvoice();
    void anotherCompanyListsItsOwnSalespersons();
    void companyCodeThatLeavesTheCompanyFoldersIsRefused_data();
    void companyCodeThatLeavesTheCompanyFoldersIsRefused();
};

// An invoice is loaded when the operator types another company, whose
// connection fails (its database is not there yet); the database appears
// with the same rows, as a copy would. The invoice still shows, but F2
// writes it nowhere: it is written only where it was read from.
void InvoiceJobConnectTest::invoiceOfTheCompanyLeftIsNeverWrittenToAnother()
{
    editWhileAnotherOperatorConnects(5);
    w->Cia->setText(QStringLiteral("OTRA"));
    leave(w->Cia);
    // This box belongs to the failed connection, so the refusal of the save below has to be the
    // second one, at index 1.
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY(!dm->Valmora->connected());
    // Created only after the failed attempt; made any earlier, the company would have connected
    // and the case would be lost.
    TestEnv::createCompany(dir->path(), QStringLiteral("OTRA"));
    const CompanyReads other(TestEnv::databasePath(entry, QStringLiteral("OTRA")));
    save();
    QCOMPARE(boxes->errorBoxes.size(), 2);
    QCOMPARE(boxes->errorBoxes[1], QStringLiteral("La factura FV100 se leyó de otra compañía: no se grabó nada. "
                                                  "Búsquela de nuevo en la compañía conectada."));
    // The refusal comes before the save's first trigger step, so there is no trigger to switch
    // back on afterwards.
    QCOMPARE(sent(TriggerSwitch::kSwitchOff), 0);
    // Both databases start with the same due date, so both are read: a write to either one would
    // show.
    QCOMPARE(other.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2011-03-05"));
    QCOMPARE(reads.invoice(1, QStringLiteral("FACT_VENCE")), QStringLiteral("FACT_VENCE 2011-03-05"));
    QVERIFY(w->isVisible());
}

void InvoiceJobConnectTest::emptyLoginDoesNothing_data()
{
    QTest::addColumn<QString>("field");
    // The values are object names that findChild looks up; a widget renamed without changing its
    // row would give a null pointer in the test.
    QTest::newRow("company") << "Cia";
    QTest::newRow("user") << "Tusua";
    QTest::newRow("password") << "TClave";
}

void InvoiceJobConnectTest::emptyLoginDoesNothing()
{
    QFETCH(QString, field);
    connectCompany();
    QVERIFY(dm->Valmora->connected());
    const QString database = dm->Valmora->params().value(QStringLiteral("Database"));
    // Connecting sends statements of its own, so the count is taken after it and compared, not
    // expected to be zero.
    const qsizetype before = statements.size();
    // The login names a different company, so an attempt made despite the blank field would show
    // up in the link, the Database parameter or an error box.
    login(QStringLiteral("OTRA"));
    w->findChild<QLineEdit*>(field)->clear();
    leave(w->Cia);
    QVERIFY(dm->Valmora->connected());
    QCOMPARE(dm->Valmora->params().value(QStringLiteral("Database")), database);
    QCOMPARE(statements.size(), before);
    QVERIFY(!w->Panel5->isVisible());
    QVERIFY(boxes->errorBoxes.isEmpty());
}

void InvoiceJobConnectTest::wrongPasswordShowsTheClientsText()
{
    // The button's state is remembered, not assumed: the rule is that a failed login leaves it as
    // it was.
    const bool buttonBefore = w->SpeedButton3->isEnabled();
    login(kCompany, QStringLiteral("no-es-la-clave"));
    leave(w->Cia);
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].contains(QStringLiteral("user name and password are not defined")),
             qPrintable(boxes->errorBoxes[0]));
    QVERIFY(!w->Panel5->isVisible()); // the tool waits for the operator again
    QCOMPARE(w->SpeedButton3->isEnabled(), buttonBefore);
    QVERIFY(!dm->Valmora->connected());
    QVERIFY(!QFile::exists(logPath));
    // The salesperson list is opened only once there is a connection, so it must still be closed
    // here.
    QVERIFY(!w->CVendedor->active());
}

void InvoiceJobConnectTest::leavingTheCompanyTwiceReadsTheListThroughTheNewConnection()
{
    connectCompany();
    QVERIFY(dm->Valmora->connected());
    QVERIFY(w->CVendedor->active());
    QVERIFY(!w->SpeedButton3->isEnabled());
    QVERIFY(!w->Panel5->isVisible());
    QCOMPARE(w->CVendedor->packetRecords(), 100);
    // After a connection the list holds one password line, as typed.
    int passwordLines = 0;
    // Counted without regard to case, so a second entry spelled "Password=" would make the count 2
    // and fail.
    for (const QString& line : dm->Valmora->params().lines())
        passwordLines += line.startsWith(QStringLiteral("password="), Qt::CaseInsensitive) ? 1 : 0;
    QCOMPARE(passwordLines, 1);
    QVERIFY(dm->Valmora->params().lines().contains(QStringLiteral("password=") + TestEnv::server().sysdbaPassword));

    // Changed and committed behind the window's back: a list kept from the first connection would
    // still show the old name.
    reads.sql(QStringLiteral("update VENDEDORES set VEND_NOMBRE = 'Cambiado' where VEND_COD = 1; commit;"));
    leave(w->Cia);
    QVERIFY(dm->Valmora->connected());
    // The list was read again through the new connection, and its further
    // packets still come.
    QCOMPARE(sent("SELECT * FROM VENDEDORES"), 2);
    QCOMPARE(w->CVendedor->fieldByName(QStringLiteral("VEND_NOMBRE")).asString(), QStringLiteral("Cambiado"));
    // The first packet holds 100 of the 156 active salespersons, so there must be more to fetch;
    // the other 56 bring the count to 156.
    QVERIFY(w->CVendedor->fetchMore());
    QCOMPARE(w->CVendedor->recordCount(), 156); // the active ones
    QVERIFY(boxes->errorBoxes.isEmpty());
}

void InvoiceJobConnectTest::launchedThenTabThroughTheCompanyReachesEverySalesperson()
{
    // Launched with the four arguments (a first connection), then Tab out
    // of Compañía as the README tells (a second one).
    const TestEnv::Server s = TestEnv::server();
    // The old window goes first. Assignment alone would build the new one while the old one was
    // still alive on the same dm.
    w.reset();
    w = std::make_unique<TfModFactura>(
        *dm, LaunchArguments(std::vector<std::string>{"modfactura", entry.toStdString(), s.sysdbaUser.toStdString(),
                                                      s.sysdbaPassword.toStdString(), kCompany.toStdString()}));
    QVERIFY(dm->Valmora->connected());
    w->show();
    w->activateWindow();
    // Focus and the Tab key need an active window, so the test waits for it before setting the
    // focus.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->Cia->setFocus();
    QTRY_VERIFY(w->Cia->hasFocus());
    QTest::keyClick(w->Cia, Qt::Key_Tab);
    QTest::qWait(0);
    QCoreApplication::processEvents();
    // One reading comes from the connection made in the constructor, the other from tabbing out of
    // the field.
    QCOMPARE(sent("SELECT * FROM VENDEDORES"), 2);

    // FV 102's salesperson, 140, lies beyond the first packet of 100.
    lookUp(QStringLiteral("FV"), QStringLiteral("102"));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Vendedor 140"));
    chooseSalesperson(QStringLiteral("Vendedor 155"));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Vendedor 155"));
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty() && boxes->errorDialogs.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('\n'))));
    // FV 102 is the row with FACT_ID 3, as FV 100 is the row with FACT_ID 1.
    QCOMPARE(reads.invoice(3, QStringLiteral("VEND_COD")), QStringLiteral("VEND_COD 155"));
}

void InvoiceJobConnectTest::anotherCompanyKeepsTheLoadedInvoice()
{
    TestEnv::createCompany(dir->path(), QStringLiteral("DOS"));
    // The customer name is the one difference between the two companies, so the text shown tells
    // which of them the invoice was read from.
    TestEnv::isql(TestEnv::databasePath(entry, QStringLiteral("DOS")),
                  QStringLiteral("update FACTURAS set FACT_NOMCLIENTE = 'Segunda compañía' where FACT_ID = 1; commit;"));
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QVERIFY(w->SpeedButton3->isEnabled());
    w->Cia->setText(QStringLiteral("DOS"));
    leave(w->Cia);
    QVERIFY(dm->Valmora->params().value(QStringLiteral("Database")).endsWith(QStringLiteral("/datos/DOS/valmora.fdb")));
    QCOMPARE(w->NomTerc->text(), QStringLiteral("Comercial Andina S.A."));
    QCOMPARE(w->CFactura->state(), DataSetState::Edit);
    // The old invoice stays on screen in Edit state, but the button goes off until an invoice is
    // looked up in the new company.
    QVERIFY(!w->SpeedButton3->isEnabled());
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(w->NomTerc->text(), QStringLiteral("Segunda compañía"));
}

void InvoiceJobConnectTest::anotherCompanyListsItsOwnSalespersons()
{
    // The second company gives the names to other codes: a list kept from
    // the first would write the first company's code for the name chosen.
    TestEnv::createCompany(dir->path(), QStringLiteral("DOS"));
    // Codes 10 and 150 trade names. "Vendedor 150" is code 10 here, so saving 150 for that name
    // would reveal a list left from the first company.
    TestEnv::isql(TestEnv::databasePath(entry, QStringLiteral("DOS")),
                  QStringLiteral("update VENDEDORES set VEND_NOMBRE = 'Beatriz Dos' where VEND_COD = 1;"
                                 "update VENDEDORES set VEND_NOMBRE = 'Vendedor 150' where VEND_COD = 10;"
                                 "update VENDEDORES set VEND_NOMBRE = 'Vendedor 010' where VEND_COD = 150; commit;"));
    connectCompany();
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Andrés Peñalosa"));

    w->Cia->setText(QStringLiteral("DOS"));
    leave(w->Cia);
    QCOMPARE(w->CVendedor->fieldByName(QStringLiteral("VEND_NOMBRE")).asString(), QStringLiteral("Beatriz Dos"));
    lookUp(QStringLiteral("FV"), QStringLiteral("100"));
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("Beatriz Dos"));
    chooseSalesperson(QStringLiteral("Vendedor 150"));
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty() && boxes->errorDialogs.isEmpty(), qPrintable(boxes->shown.join(QLatin1Char('\n'))));
    QCOMPARE(CompanyReads(TestEnv::databasePath(entry, QStringLiteral("DOS")))
                 .invoice(1, QStringLiteral("VEND_COD")),
             QStringLiteral("VEND_COD 10"));
    // The first company's FV 100 keeps salesperson 1, which shows that the save went to the second
    // company alone.
    QCOMPARE(reads.invoice(1, QStringLiteral("VEND_COD")), QStringLiteral("VEND_COD 1"));
}

void InvoiceJobConnectTest::companyCodeThatLeavesTheCompanyFoldersIsRefused_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("parent") << "../x";
    QTest::newRow("subfolder") << "a/b";
    QTest::newRow("backslash") << "a\\b";
    // This code and the two dot rows hold no slash, so a check for separators alone would let them
    // through.
    QTest::newRow("drive") << "c:x";
    QTest::newRow("dot") << ".";
    QTest::newRow("dotdot") << "..";
}

void InvoiceJobConnectTest::companyCodeThatLeavesTheCompanyFoldersIsRefused()
{
    QFETCH(QString, code);
    login(code);
    leave(w->Cia);
    QCOMPARE(boxes->errorBoxes.size(), 1);
    QVERIFY2(boxes->errorBoxes[0].startsWith(QStringLiteral("El código de compañía")), qPrintable(boxes->errorBoxes[0]));
    QVERIFY(!dm->Valmora->connected());
    // Nothing connected earlier in this test, so the whole list must be empty: the code is refused
    // before any statement goes out.
    QVERIFY(statements.isEmpty());
    QVERIFY(!w->Panel5->isVisible());
}

int main(int argc, char** argv)
{
    // The application object has to exist before any widget is created, and it must outlive the
    // test object.
    Application app(argc, argv);
    InvoiceJobConnectTest test;
    // qExec returns the number of failed tests, so the process exits with zero only when all pass.
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceJobConnectTest.moc"
