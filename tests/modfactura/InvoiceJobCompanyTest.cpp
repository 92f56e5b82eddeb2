// The tool's one job through the real window against companies of every
// character set and both dialects, with columns of every type they hold.
#include "InvoiceJobFixture.h"

class InvoiceJobCompanyTest : public InvoiceJobFixture {
    Q_OBJECT

private slots:
    void everyCompanyDoesTheWholeJob_data();
    void everyCompanyDoesTheWholeJob();
    void dialectOneDueDateKeepsItsTimeOfDay_data();
    void dialectOneDueDateKeepsItsTimeOfDay();
};

void InvoiceJobCompanyTest::everyCompanyDoesTheWholeJob_data()
{
    QTest::addColumn<int>("charset");
    QTest::addColumn<int>("dialect");
    QTest::addColumn<QString>("customer");
    QTest::addColumn<QString>("changeMeanwhile");
    QTest::addColumn<QString>("dueBefore");
    QTest::addColumn<QString>("dueSaved");
    const QString name = QStringLiteral("Peñalosa & Cía. Ltda. €");
    // Another user's change of a TIMESTAMP column: a day in dialect 3, a
    // ten-thousandth of a second of the due date in dialect 1.
    const QString aDayLater = QStringLiteral("update FACTURAS set X_MOMENTO = X_MOMENTO + 1 where FACT_ID = 10; commit;");
    const struct {
        const char* tag;
        TestEnv::Charset charset;
        int dialect;
        QString customer;
        QString changeMeanwhile;
        // FACT_VENCE as the database spells it, before and after the save.
        const char* dueBefore;
        const char* dueSaved;
    } companies[] = {
        {"win1252", TestEnv::Charset::Win1252, 3, name, aDayLater, "2012-02-10", "2012-03-01"},
        {"none", TestEnv::Charset::None, 3, name, aDayLater, "2012-02-10", "2012-03-01"},
        {"utf8", TestEnv::Charset::Utf8, 3, name + QStringLiteral(" Ωm"), aDayLater, "2012-02-10", "2012-03-01"},
        // The euro sign has no ISO-8859-1 byte: the company holds EUR.
        {"iso8859_1", TestEnv::Charset::Iso8859_1, 3, QStringLiteral("Peñalosa & Cía. Ltda. EUR"), aDayLater,
         "2012-02-10", "2012-03-01"},
        // A DATE is a TIMESTAMP there: the due date keeps its time of day.
        {"dialect1", TestEnv::Charset::Win1252, 1, name,
         QStringLiteral("update FACTURAS set FACT_VENCE = '2012-02-10 14:30:15.1235' where FACT_ID = 10; commit;"),
         "10-FEB-2012 14:30:15.1234", "01-MAR-2012 14:30:15.1234"},
    };
    for (const auto& c : companies) {
        QTest::newRow(c.tag) << static_cast<int>(c.charset) << c.dialect << c.customer << QString()
                             << QString::fromLatin1(c.dueBefore) << QString::fromLatin1(c.dueSaved);
        QTest::newRow(QByteArray(c.tag) + "_changed_meanwhile")
            << static_cast<int>(c.charset) << c.dialect << c.customer << c.changeMeanwhile
            << QString::fromLatin1(c.dueBefore) << QString::fromLatin1(c.dueSaved);
    }
}

void InvoiceJobCompanyTest::everyCompanyDoesTheWholeJob()
{
    QFETCH(int, charset);
    QFETCH(int, dialect);
    QFETCH(QString, customer);
    QFETCH(QString, changeMeanwhile);
    QFETCH(QString, dueBefore);
    QFETCH(QString, dueSaved);
    const QString company = QStringLiteral("EXT");
    TestEnv::createCompany(dir->path(), company, static_cast<TestEnv::Charset>(charset), TestEnv::DataSet::Test,
                           true, true, dialect);
    const QString db = TestEnv::databasePath(entry, company);
    // A company without a character set holds Windows-1252 bytes, which a
    // Windows-1252 connection receives as they are.
    const bool none = static_cast<TestEnv::Charset>(charset) == TestEnv::Charset::None;
    const auto query = [&](const QString& select) {
        const QString text = QStringLiteral("set list on; ") + select;
        if (!none)
            return trimmed(TestEnv::isql(db, text));
        return trimmed(CharacterSet::decode(TestEnv::isqlBytes(db, text.toUtf8(), "WIN1252"), CharacterSet::kWin1252));
    };
    connectCompany(company);
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    lookUp(QStringLiteral("Ñ1"), QStringLiteral("500"));
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(w->NomTerc->text(), customer);
    QCOMPARE(w->Vend->editor()->property("text").toString(), QStringLiteral("María José Muñoz"));
    QCOMPARE(qobject_cast<QLineEdit*>(w->Vence->editor())->text(), QStringLiteral("10/2/2012"));
    chooseSalesperson(QStringLiteral("Vendedor 150"));
    typeDueDate(QStringLiteral("1/3/2012"));
    if (!changeMeanwhile.isEmpty())
        TestEnv::isql(db, changeMeanwhile);
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    // A dialect-1 date reads with its time of day, when it has one.
    const QString row = query(QStringLiteral("select VEND_COD, cast(FACT_VENCE as varchar(30)) as FACT_VENCE, "
                                             "FACT_NOMCLIENTE, X_OCTETS from FACTURAS where FACT_ID = 10;"));
    const QString ledgerDue = query(QStringLiteral("select cast(mvcl_vence as varchar(30)) as mvcl_vence, x_char "
                                                   "from MOVIMIENTO_CLIENTES where mvcl_idref = 10;"));
    if (!changeMeanwhile.isEmpty()) {
        QCOMPARE(boxes->errorDialogs, QStringList{QStringLiteral("Record not found or changed by another user")});
        QCOMPARE(row, QStringLiteral("VEND_COD 2 FACT_VENCE %1 FACT_NOMCLIENTE %2 X_OCTETS 0D0A0000")
                          .arg(dialect == 1 ? QStringLiteral("10-FEB-2012 14:30:15.1235") : dueBefore, customer));
        QCOMPARE(ledgerDue, QStringLiteral("MVCL_VENCE %1 X_CHAR á").arg(dueBefore));
    } else {
        QVERIFY2(boxes->errorDialogs.isEmpty(), qPrintable(boxes->errorDialogs.join('|')));
        QCOMPARE(row, QStringLiteral("VEND_COD 150 FACT_VENCE %1 FACT_NOMCLIENTE %2 X_OCTETS 0D0A0000")
                          .arg(dueSaved, customer));
        QCOMPARE(ledgerDue, QStringLiteral("MVCL_VENCE %1 X_CHAR á").arg(dueSaved));
    }
    QCOMPARE(CompanyReads(db).triggerInactive(), QStringLiteral("I 0"));
    QVERIFY(!w->isVisible());
}

// A dialect-1 company (db/create-company --dialect 1): the day shown and
// typed is the due date's, the time of day stays as stored (midnight where
// there was no due date), the invoice's sales movements take the same
// moment, and a row whose timestamp another user changed meanwhile, even
// only in its time of day, is caught. Invoice 1 also has 1000.51 in a
// NUMERIC(15,2) column stored as DOUBLE PRECISION, which the row's
// all-values WHERE must find again exactly.
void InvoiceJobCompanyTest::dialectOneDueDateKeepsItsTimeOfDay_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("changeMeanwhile");
    QTest::addColumn<QString>("invoiceAfter");
    QTest::addColumn<QString>("ledgerAfter");
    QTest::newRow("time of day kept") << QStringLiteral("100") << 1 << QStringLiteral("5/3/2011") << QString()
                                      << QStringLiteral("01-APR-2011 14:30:15.1234")
                                      << QStringLiteral("01-APR-2011 14:30:15.1234 01-APR-2011 14:30:15.1234 "
                                                        "01-APR-2011 14:30:15.1234");
    QTest::newRow("no due date before: midnight")
        << QStringLiteral("101") << 2 << QString() << QString() << QStringLiteral("01-APR-2011")
        << QStringLiteral("01-APR-2011");
    QTest::newRow("issue time changed meanwhile")
        << QStringLiteral("100") << 1 << QStringLiteral("5/3/2011")
        << QStringLiteral("update FACTURAS set FACT_FECHA = '2011-02-03 08:16:00' where FACT_ID = 1; commit;")
        << QStringLiteral("05-MAR-2011 14:30:15.1234")
        << QStringLiteral("05-MAR-2011 14:30:15.1234 05-MAR-2011 14:30:15.1234 05-MAR-2011 14:30:15.1234");
}

void InvoiceJobCompanyTest::dialectOneDueDateKeepsItsTimeOfDay()
{
    QFETCH(QString, number);
    QFETCH(int, id);
    QFETCH(QString, shown);
    QFETCH(QString, changeMeanwhile);
    QFETCH(QString, invoiceAfter);
    QFETCH(QString, ledgerAfter);
    const QString company = QStringLiteral("UNO");
    TestEnv::createCompany(dir->path(), company, TestEnv::Charset::Win1252, TestEnv::DataSet::Test, true, false, 1);
    const QString db = TestEnv::databasePath(entry, company);
    const CompanyReads uno(db);
    connectCompany(company);
    lookUp(QStringLiteral("FV"), number);
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(qobject_cast<QLineEdit*>(w->Vence->editor())->text(), shown);
    typeDueDate(QStringLiteral("1/4/2011"));
    if (!changeMeanwhile.isEmpty())
        uno.sql(changeMeanwhile);
    save();
    QVERIFY2(boxes->errorBoxes.isEmpty(), qPrintable(boxes->errorBoxes.join('|')));
    QCOMPARE(boxes->errorDialogs, changeMeanwhile.isEmpty()
                                      ? QStringList()
                                      : QStringList{QStringLiteral("Record not found or changed by another user")});
    QCOMPARE(uno.invoice(id, QStringLiteral("cast(FACT_VENCE as varchar(30)) as v")), QStringLiteral("V ") + invoiceAfter);
    QCOMPARE(uno.ledger(id, QStringLiteral("cast(mvcl_vence as varchar(30))")), QStringLiteral("V ") + ledgerAfter);
    // The receipt of invoice 1's id is another kind of movement: untouched.
    QCOMPARE(uno.value(QStringLiteral("select cast(mvcl_vence as varchar(30)) as v from MOVIMIENTO_CLIENTES where mvcl_id = 4;")),
             QStringLiteral("V 01-MAR-2011"));
    QCOMPARE(uno.triggerInactive(), QStringLiteral("I 0"));
    QVERIFY(!w->isVisible());
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    InvoiceJobCompanyTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceJobCompanyTest.moc"
