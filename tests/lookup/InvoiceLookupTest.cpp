// What the lookup finds, on its own: the cases whose answer the window
// never shows (it closes, or any of the rows would do).

#include "Operator.h"

#include <Application.h>
#include <ClientDataSet.h>
#include <CompanyReads.h>
#include <ErrorLog.h>
#include <Field.h>
#include <InvoiceLookup.h>
#include <SqlConnection.h>
#include <TestEnv.h>

#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(InvoiceLookup::Found)

namespace {
const QString kCompany = QStringLiteral("EMP");
}

class InvoiceLookupTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void outcomeAfterAnotherInvoice_data();
    void outcomeAfterAnotherInvoice();

private:
    std::unique_ptr<QTemporaryDir> dir;
    CompanyReads reads;
};

void InvoiceLookupTest::initTestCase()
{
    TestEnv::isolateEmbeddedEngine();
    QVERIFY2(TestEnv::serverAvailable(), "the private Firebird server is not running");
}

void InvoiceLookupTest::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    const QString entry = TestEnv::createCompany(dir->path(), kCompany);
    const QString logPath = dir->filePath(QStringLiteral("ERRORES.TXT"));
    ErrorLog::setPathForTesting(logPath);
    reads = CompanyReads(TestEnv::databasePath(entry, kCompany), logPath);
}

void InvoiceLookupTest::cleanup()
{
    ErrorLog::setPathForTesting({});
}

void InvoiceLookupTest::outcomeAfterAnotherInvoice_data()
{
    QTest::addColumn<QString>("before"); // run on the company first
    QTest::addColumn<bool>("rowGone");   // the row is deleted as it is asked for
    QTest::addColumn<InvoiceLookup::Found>("found");
    QTest::addColumn<QList<qint32>>("ids"); // the id found is one of these
    QTest::newRow("two invoices share prefix and number")
        << "update FACTURAS set PREF_PRE = 'FV', FACT_NUMERO = '100' where FACT_ID = 6; commit;" << false
        << InvoiceLookup::Found::Invoice << QList<qint32>{1, 6};
    QTest::newRow("its row gone between the two queries")
        << QString() << true << InvoiceLookup::Found::Vanished << QList<qint32>{1};
}

// FV101 is loaded first; then FV100 is looked up.
void InvoiceLookupTest::outcomeAfterAnotherInvoice()
{
    QFETCH(QString, before);
    QFETCH(bool, rowGone);
    QFETCH(InvoiceLookup::Found, found);
    QFETCH(QList<qint32>, ids);
    if (!before.isEmpty())
        reads.sql(before);
    Operator op(reads.database());
    qint32 id = 0;
    InvoiceLookup lookup(*op.dm.Valmora, *op.commands, *op.invoice, id, [] { QFAIL("no reconnection"); });
    QCOMPARE(lookup.run(QStringLiteral("FV"), QStringLiteral("101")), InvoiceLookup::Found::Invoice);
    QCOMPARE(id, 2);
    QVERIFY(lookup.loadedBy(QStringLiteral("FV"), QStringLiteral("101")));

    if (rowGone)
        op.interfere = [this](const QByteArray& sql) {
            if (sql.startsWith("SELECT * FROM FACTURAS"))
                reads.sql(QStringLiteral("delete from FACTURAS where FACT_ID = 1; commit;"));
        };
    QCOMPARE(lookup.run(QStringLiteral("FV"), QStringLiteral("100")), found);
    QVERIFY2(ids.contains(id), qPrintable(QString::number(id)));
    QVERIFY(!op.commands->active());
    // The invoice loaded before is gone, whatever was found: F2 may never
    // take it for the one on the screen.
    QVERIFY(!lookup.loadedBy(QStringLiteral("FV"), QStringLiteral("101")));
    if (found == InvoiceLookup::Found::Invoice) {
        QCOMPARE(op.invoice->fieldByName(QStringLiteral("FACT_ID")).asInteger(), id);
        QCOMPARE(op.invoice->state(), DataSetState::Edit);
        QVERIFY(lookup.loadedBy(QStringLiteral("FV"), QStringLiteral("100")));
        QVERIFY(!lookup.readFromAnotherDatabase());
    } else {
        QVERIFY(op.invoice->isEmpty());
        QVERIFY(!lookup.loadedBy(QStringLiteral("FV"), QStringLiteral("100")));
    }
}

int main(int argc, char** argv)
{
    Application app(argc, argv);
    InvoiceLookupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "InvoiceLookupTest.moc"
