/*
 * Runs the lookup box against a Firebird database to see when it fetches further packets of the
 * list. The database is made once, before the tests, which only read the sellers from it. For each
 * test a query, a provider and the fixture's sellers dataset are chained up behind a new box, and
 * taken down again afterwards. The list is left closed, so each test decides whether it or the
 * invoice opens first.
 */
#include "DBLookupComboBox.h"
#include "DataSetProvider.h"
#include "Field.h"
#include "SqlConnection.h"
#include "SqlQuery.h"
#include "WidgetFixture.h"

#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

// The salesperson list read from a real database in packets of 100 rows:
// 250 active salespersons, "Vendedor 1" to "Vendedor 250", code = number.
class LookupPacketsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void aCodeBeyondTheFirstPacketShowsItsName();
    void aCodeInTheFirstPacketFetchesNoMore();
    void typingSearchesFurtherPackets();
    void scrollingTheListFetchesTheNextPacket();

private:
    // Removes the database from disk when the test object is destroyed, after cleanup has closed
    // the last connection.
    QTemporaryDir dir_;
    QString database_;
    std::unique_ptr<WidgetFixture> f_;
    // Made under the fixture's owner, so it is valid only between init and cleanup.
    SqlConnection* connection_ = nullptr;
    std::unique_ptr<QWidget> window_;
    DBLookupComboBox* box_ = nullptr;
};

void LookupPacketsTest::initTestCase()
{
    // Skipping here, in initTestCase, skips all the tests of the class.
    const QString isql = QStandardPaths::findExecutable("isql-fb");
    if (isql.isEmpty())
        QSKIP("isql-fb (firebird3.0-utils) is not installed");
    QVERIFY(dir_.isValid());
    // An engine inside this process, with its lock files kept apart from
    // any server's.
    QDir(dir_.path()).mkdir("lock");
    // Set before anything connects; isql, started below, inherits it as well.
    qputenv("FIREBIRD_LOCK", QFile::encodeName(dir_.filePath("lock")));
    database_ = dir_.filePath("packets.fdb");
    // The block has semicolons inside, so the terminator is changed around it. Codes 1001 to 1250
    // are retired salespersons, which the query in init must leave out.
    const QByteArray script = "create database '" + QFile::encodeName(database_) + "' user 'SYSDBA';\n"
        "create table VENDEDORES (VEND_COD integer not null primary key, VEND_NOMBRE varchar(40), VEND_ESTADO char(1));\n"
        "set term ^;\n"
        "execute block as declare i integer = 1; begin\n"
        "  while (i <= 250) do begin\n"
        "    insert into VENDEDORES values (:i, 'Vendedor ' || :i, 'A');\n"
        "    insert into VENDEDORES values (:i + 1000, 'Vendedor retirado ' || :i, 'I');\n"
        "    i = i + 1; end end^\n"
        "set term ;^\ncommit;\n";
    QProcess p;
    p.start(isql, {"-q"});
    QVERIFY(p.waitForStarted());
    p.write(script);
    // The end of input makes isql finish; without it the wait below would run into its time-out.
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished());
    QVERIFY2(p.exitCode() == 0 && QFile::exists(database_), p.readAllStandardError().constData());
}

void LookupPacketsTest::init()
{
    f_ = std::make_unique<WidgetFixture>();
    connection_ = new SqlConnection(&f_->owner);
    connection_->params().setValue("Database", database_);
    connection_->params().setValue("User_Name", "SYSDBA");
    connection_->setConnected(true);
    auto* query = new SqlQuery(&f_->owner);
    query->setSqlConnection(connection_);
    query->setSql("SELECT * FROM VENDEDORES WHERE VEND_ESTADO = 'A'");
    auto* provider = new DataSetProvider(&f_->owner);
    provider->setObjectName("PVendedor");
    provider->setDataSet(query);
    // The fixture hands the list over open on its own rows, so it is closed before it gets another
    // source.
    f_->sellers->close();
    // The provider is found by the object name given to it above, so the two must match.
    f_->sellers->setProviderName("PVendedor");
    f_->sellers->setPacketRecords(100);

    window_ = std::make_unique<QWidget>();
    box_ = new DBLookupComboBox(window_.get());
    box_->setDataSource(f_->dInvoice);
    box_->setDataField("VEND_COD");
    box_->setListSource(f_->dSellers);
    box_->setKeyField("VEND_COD");
    box_->setListField("VEND_NOMBRE;VEND_COD");
    box_->setGeometry(10, 10, 180, 19);
}

void LookupPacketsTest::cleanup()
{
    // The box goes first, while its datasets still exist, then the list, the connection it reads
    // from, and last the fixture that owns them.
    window_.reset();
    f_->sellers->close();
    connection_->setConnected(false);
    f_.reset();
}

void LookupPacketsTest::aCodeBeyondTheFirstPacketShowsItsName()
{
    f_->openInvoice(Value::integer(230));
    f_->sellers->open();
    QCOMPARE(box_->text(), QString("Vendedor 230"));
    // Code 230 lies in the third packet, so the search has to go past 200 rows.
    QVERIFY(f_->sellers->recordCount() > 200);
}

void LookupPacketsTest::aCodeInTheFirstPacketFetchesNoMore()
{
    f_->sellers->open();
    f_->openInvoice(Value::integer(42));
    QCOMPARE(box_->text(), QString("Vendedor 42"));
    // Code 42 is found in the first 100 rows, and the search stops there.
    QCOMPARE(f_->sellers->recordCount(), 100);
    QVERIFY(!f_->sellers->allFetched());
}

void LookupPacketsTest::typingSearchesFurtherPackets()
{
    f_->sellers->open();
    f_->openInvoice(Value::integer(1));
    // Up to "vendedor 25" the first packet has a match, number 25. Only the last key calls for
    // rows not yet fetched, and number 250 comes with the third packet.
    WidgetFixture::type(box_->editor(), "vendedor 250");
    QCOMPARE(box_->text(), QString("Vendedor 250"));
    f_->invoice->post();
    QCOMPARE(f_->invoice->fieldByName("VEND_COD").value(), Value::integer(250));
}

void LookupPacketsTest::scrollingTheListFetchesTheNextPacket()
{
    f_->sellers->open();
    f_->openInvoice(Value::integer(1));
    window_->show();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    box_->setFocus();
    box_->dropDown();
    QTableView* list = box_->listView();
    // Dropping the list down fetches nothing by itself.
    QCOMPARE(list->model()->rowCount(), 100);
    QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
    // Waits with the event loop running, as the fetch need not be done when the key press returns.
    QTRY_VERIFY(list->model()->rowCount() > 100);
    // The model must have announced every row the dataset fetched.
    QCOMPARE(list->model()->rowCount(), f_->sellers->recordCount());
}

QTEST_MAIN(LookupPacketsTest)
#include "LookupPacketsTest.moc"
