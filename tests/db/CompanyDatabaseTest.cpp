// The company database as db/create-company makes it: layout, stored text,
// the trigger and the rights of the ordinary account. Needs the private
// server (fbserver fixture).
#include <CompanyReads.h>
#include <TestEnv.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Charset = TestEnv::Charset;
using DataSet = TestEnv::DataSet;
using Login = TestEnv::Login;

// Gives each test a temporary directory to create companies in, which goes away with the fixture.
// Without the server every test is skipped, even those that create their company without it.
class CompanyDatabaseTest : public testing::Test {
protected:
    // Runs once, before the first test of the suite and so before any database is created.
    static void SetUpTestSuite() { TestEnv::isolateEmbeddedEngine(); }
    void SetUp() override
    {
        // A skip in SetUp keeps GoogleTest from running the test's body, so the tests need no
        // check of their own.
        if (!TestEnv::serverAvailable())
            GTEST_SKIP() << "the private Firebird server is not running";
        ASSERT_TRUE(dir.isValid());
    }
    // Creates company EMP in the fixture's directory and returns the path of its database. Call it
    // once per test: a second creation of EMP in the same directory throws, as the last test
    // shows. Tests that need several companies make a directory for each.
    QString company(Charset charset = Charset::Win1252, DataSet data = DataSet::Test, bool viaServer = true)
    {
        return TestEnv::databasePath(TestEnv::createCompany(dir.path(), QStringLiteral("EMP"), charset, data, viaServer),
                                     QStringLiteral("EMP"));
    }
    QTemporaryDir dir;
};

TEST_F(CompanyDatabaseTest, InvoiceTableHasTheRecordsColumnsInOrder)
{
    // Only the layout is read, so the company is created without data. The inner select sorts by
    // position before list() joins the columns into one text. Each coalesce is needed because
    // joining a null with || would make that column's whole entry null and list() would leave it
    // out.
    const QString out = TestEnv::isql(company(Charset::Win1252, DataSet::None),
        QStringLiteral(
            "set list on; select list(trim(rf.rdb$field_name) || ':' || f.rdb$field_type || ':' ||"
            " coalesce(f.rdb$field_sub_type, 0) || ':' || coalesce(f.rdb$character_length, f.rdb$field_precision, 0) || ':' ||"
            " coalesce(f.rdb$field_scale, 0) || ':' || coalesce(rf.rdb$null_flag, 0), ' ') as cols"
            " from (select * from rdb$relation_fields where rdb$relation_name = 'FACTURAS' order by rdb$field_position) rf"
            " join rdb$fields f on f.rdb$field_name = rf.rdb$field_source;"));
    // name:type:subtype:length-or-precision:scale:not-null; 8 integer,
    // 37 varchar, 14 char, 12 date, 261 blob, 16/1 numeric.
    const QString expected = QStringLiteral(
        "FACT_ID:8:0:0:0:1 PTVT_ID:8:0:0:0:1 VEND_COD:8:0:0:0:1 TERC_NIT:37:0:20:0:1 "
        "AUTO_NUMERO:37:0:20:0:0 FACT_NUMERO:37:0:6:0:1 FACT_FECHA:12:0:0:0:1 "
        "FACT_DESPACHO:37:0:255:0:0 FACT_VENCE:12:0:0:0:0 FACT_OBS:261:1:0:0:0 "
        "FACT_IVAINC:14:0:1:0:1 FACT_COMIPORC:16:1:15:-2:0 FACT_COMIMONTO:16:1:15:-2:0 "
        "FACT_DTOPOR:16:1:15:-2:0 FACT_DTOMONTO:16:1:15:-2:0 FACT_ADICIONAL:16:1:15:-2:0 "
        "FACT_IVAMONTO:16:1:15:-2:0 FACT_RTFTEPOR:16:1:15:-2:0 FACT_RTFTEMONTO:16:1:15:-2:0 "
        "FACT_RTIVAPOR:16:1:15:-2:0 FACT_RTIVAMONTO:16:1:15:-2:0 FACT_RTICAPOR:16:1:15:-2:0 "
        "FACT_RTICAMONTO:16:1:15:-2:0 FACT_EXTRA:16:1:15:-2:0 FACT_DTOFPOR:16:1:15:-2:0 "
        "FACT_DTOFMONTO:16:1:15:-2:0 FACT_DTOFFECHA:12:0:0:0:0 PREF_PRE:37:0:4:0:0 "
        "FACT_TRANSP:37:0:60:0:0 FACT_NOMCLIENTE:37:0:60:0:0 FACT_COTIZACI:37:0:30:0:0 "
        "FACT_PEDIDO:37:0:30:0:0 FACT_REMISION:37:0:30:0:0 FACT_ANULADO:14:0:1:0:0 "
        "FACT_TRANSMIT:14:0:1:0:0 FACT_TOTAL:16:1:15:-2:0 BODE_COD:37:0:2:0:0");
    // Looks for the text within the output, because isql also prints the column's heading around
    // it.
    EXPECT_TRUE(out.contains(expected)) << out.toStdString();
}

// Both ways of creating, both character sets: the accented name of invoice
// 3 is stored as Windows-1252 bytes, and read back as text under WIN1252.
TEST_F(CompanyDatabaseTest, TextIsStoredAsWindows1252)
{
    struct Case {
        Charset charset;
        bool viaServer;
    } const cases[] = {
        {Charset::Win1252, true}, {Charset::Win1252, false}, {Charset::None, true}, {Charset::None, false}};
    for (const Case& c : cases) {
        // QTemporaryDir adds a random ending to "c", so each round has its own directory and can
        // use the code EMP again.
        QTemporaryDir sub(dir.filePath(QStringLiteral("c")));
        ASSERT_TRUE(sub.isValid());
        const QString db = TestEnv::databasePath(
            TestEnv::createCompany(sub.path(), QStringLiteral("EMP"), c.charset, DataSet::Test, c.viaServer),
            QStringLiteral("EMP"));
        SCOPED_TRACE(db.toStdString());
        // Connecting with NONE makes the server hand over the stored bytes without converting
        // them, so the check sees what is really in the file. The angle brackets would show any
        // blanks stored around the name. The expected literal is split after \xF1 because the "a"
        // that follows is a hex digit.
        const QByteArray raw = TestEnv::isqlBytes(
            db, "select '<' || fact_nomcliente || '>' from facturas where fact_id = 3;", "NONE");
        EXPECT_TRUE(raw.contains("<Pe\xF1" "alosa Mu\xF1oz Ltda.>")) << raw.toStdString();
        // Only a WIN1252 database tells the server which set its text is in. Under NONE there is
        // nothing to convert from, so the text check is left out.
        if (c.charset == Charset::Win1252) {
            const QString text = TestEnv::isql(db, QStringLiteral("select vend_nombre from vendedores where vend_cod = 3;"));
            EXPECT_TRUE(text.contains(QStringLiteral("Íñigo Ordóñez"))) << text.toStdString();
        }
    }
}

TEST_F(CompanyDatabaseTest, TestDataHasTheDocumentedRows)
{
    // With "set list on" isql prints one column per line, the name padded to 32 characters and
    // then the value, which explains the spacing of the expected strings. The prefix literal
    // 'O''K' stands for O'K, so that row also shows that a quote within the data was loaded
    // properly.
    const QString out = TestEnv::isql(company(), QStringLiteral(
        "set list on;"
        "select count(*) as vendedores, sum(iif(vend_estado = 'A', 1, 0)) as activos from vendedores;"
        "select count(*) as mov_fv100 from movimiento_clientes where mvcl_tiporef = 31 and mvcl_idref = 1;"
        "select fact_id as oque from facturas where pref_pre = 'O''K' and fact_numero = '7';"
        "select fact_total as total3, fact_dtomonto as dto3 from facturas where fact_id = 3;"
        "select fact_vence as vence1 from facturas where fact_id = 1;"));
    // Each value is looked for on its own, so a failure names the one that is missing and prints
    // the whole output.
    for (const char* expected : {"VENDEDORES                      160", "ACTIVOS                         156",
                                 "MOV_FV100                       3", "OQUE                            4",
                                 "TOTAL3                          12345678901.23", "DTO3                            0.10",
                                 "VENCE1                          2011-03-05"})
        EXPECT_TRUE(out.contains(QString::fromLatin1(expected))) << expected << "\n" << out.toStdString();
}

// FACTURAS_AU audits every update while active; the ordinary account
// writes data but may not switch the trigger; SYSDBA may.
TEST_F(CompanyDatabaseTest, TriggerAuditsUpdatesAndOnlySysdbaSwitchesIt)
{
    // The audit count tells the story: one row after the first update, still one after an update
    // with the trigger off, two once it is on again.
    const QString db = company();
    const CompanyReads reads(db);

    TestEnv::isql(db, QStringLiteral("update facturas set vend_cod = 2 where fact_id = 1;"), Login::User);
    EXPECT_EQ(reads.auditRows(), QStringLiteral("N 1"));

    try {
        // TestEnv::isql throws when a statement fails, so reaching the next line means the change
        // was allowed. ADD_FAILURE records that and lets the rest of the test run.
        TestEnv::isql(db, QStringLiteral("alter trigger FACTURAS_AU inactive;"), Login::User);
        ADD_FAILURE() << "the ordinary account switched the trigger";
    } catch (const std::runtime_error& e) {
        // The message is checked as well, since a failed login or a misspelt trigger would throw
        // too.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("no permission for ALTER"))) << e.what();
    }

    TestEnv::isql(db, QStringLiteral("alter trigger FACTURAS_AU inactive;"));
    // Confirms that the trigger is off before the next update, so an unchanged audit count can be
    // put down to the switch.
    EXPECT_EQ(reads.triggerInactive(), QStringLiteral("I 1"));
    // Sets a different salesperson from the first update, so the row really changes and only the
    // inactive trigger keeps it out of the audit.
    TestEnv::isql(db, QStringLiteral("update facturas set vend_cod = 3 where fact_id = 1;"), Login::User);
    EXPECT_EQ(reads.auditRows(), QStringLiteral("N 1"));

    TestEnv::isql(db, QStringLiteral("alter trigger FACTURAS_AU active;"));
    TestEnv::isql(db, QStringLiteral("update facturas set fact_vence = date '2011-04-05' where fact_id = 1;"), Login::User);
    EXPECT_EQ(reads.auditRows(), QStringLiteral("N 2"));
}

TEST_F(CompanyDatabaseTest, SalespersonReferencesAreEnforced)
{
    const QString db = company();
    // The two statements break the reference from either side: one deletes a salesperson that
    // invoices or other rows still point to, the other points an invoice to a salesperson that
    // does not exist.
    for (const char* statement : {"delete from vendedores where vend_cod = 140;",
                                  "update facturas set vend_cod = 9999 where fact_id = 1;"}) {
        try {
            TestEnv::isql(db, QString::fromLatin1(statement), Login::User);
            ADD_FAILURE() << statement << " was accepted";
        } catch (const std::runtime_error& e) {
            // Checks the reason too, because a missing right or a syntax error would also be
            // thrown as runtime_error.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("violation of FOREIGN KEY")))
                << e.what();
        }
    }
}

TEST_F(CompanyDatabaseTest, DemoDataLoads)
{
    const QString out = TestEnv::isql(company(Charset::Win1252, DataSet::Demo),
                                      QStringLiteral("set list on; select count(*) as facturas from facturas;"));
    EXPECT_TRUE(out.contains(QStringLiteral("FACTURAS                        36"))) << out.toStdString();
}

// A company of the dialect-1 era: its dates are timestamps, its
// NUMERIC(15,2) doubles; the test data's dates carry a time of day where
// the tool must keep it, and none elsewhere; the demo and the extra columns
// load there too.
TEST_F(CompanyDatabaseTest, DialectOneCompanyHasDatesWithTimeOfDay)
{
    for (const DataSet data : {DataSet::Test, DataSet::Demo}) {
        // A new directory in each round, removed at its end, since both rounds create a company
        // called EMP.
        QTemporaryDir sub;
        const bool test = data == DataSet::Test;
        // The extra columns are asked for only with the test data, where x_num15 is queried below.
        // The last argument is the dialect.
        const QString db = TestEnv::databasePath(
            TestEnv::createCompany(sub.path(), QStringLiteral("EMP"), Charset::Win1252, data, true, test, 1),
            QStringLiteral("EMP"));
        // Sorting by name in descending order puts FACT_VENCE before FACT_TOTAL, so the two TIPO
        // lines come out as 35 and then 27. The pattern below relies on that order.
        const QString out = TestEnv::isql(db, QStringLiteral(
            "set list on;"
            "select mon$sql_dialect as dialecto from mon$database;"
            "select f.rdb$field_type as tipo from rdb$relation_fields rf join rdb$fields f"
            " on f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name = 'FACTURAS'"
            " and rf.rdb$field_name in ('FACT_VENCE', 'FACT_TOTAL') order by rf.rdb$field_name desc;"
            "select count(*) as facturas from facturas;"
            "select count(*) as auditoria from facturas_auditoria;"));
        EXPECT_TRUE(out.contains(QStringLiteral("DIALECTO                        1"))) << out.toStdString();
        // 35 TIMESTAMP, 27 DOUBLE PRECISION.
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("TIPO +35\\s+TIPO +27")))) << out.toStdString();
        EXPECT_TRUE(out.contains(test ? QStringLiteral("FACTURAS                        9")
                                      : QStringLiteral("FACTURAS                        36"))) << out.toStdString();
        // The audit row, the times of day and the extra column are checked for the test data only.
        if (!test)
            continue;
        // The \b keeps 1 from matching the start of a longer number such as 10.
        EXPECT_TRUE(out.contains(QRegularExpression(QStringLiteral("AUDITORIA +1\\b")))) << out.toStdString();
        // Joins the due dates as id=date, with a dash for invoice 2, which has none; without the
        // coalesce its entry would be null and vanish from the list. The outer casts turn list()'s
        // blob into text that isql prints on the line. As the second list is distinct, a single
        // date means that all dated movements of invoice 1 agree. The comparison with 1000.51 has
        // no tolerance, so a value slightly off would give a count of 0.
        const QString dates = TestEnv::isql(db, QStringLiteral(
            "set list on;"
            "select cast(list(fact_id || '=' || coalesce(cast(fact_vence as varchar(30)), '-'), ' ') as varchar(200)) as vence"
            " from (select * from facturas where fact_id in (1, 2, 10) order by fact_id);"
            "select cast(list(distinct cast(mvcl_vence as varchar(30))) as varchar(200)) as cartera from movimiento_clientes"
            " where mvcl_tiporef = 31 and mvcl_idref = 1;"
            "select count(*) as exacto from facturas where fact_adicional = 1000.51 and x_num15 = 1000.51;"));
        for (const char* expected : {"VENCE                           1=05-MAR-2011 14:30:15.1234 2=- "
                                     "10=10-FEB-2012 14:30:15.1234",
                                     "CARTERA                         05-MAR-2011 14:30:15.1234",
                                     "EXACTO                          1"})
            EXPECT_TRUE(dates.contains(QString::fromLatin1(expected))) << expected << "\n" << dates.toStdString();
    }
}

// A creation that cannot finish leaves no file behind, and an existing
// company is never overwritten by accident.
TEST_F(CompanyDatabaseTest, FailedCreationLeavesNothingAndExistingFilesStay)
{
    const QString db = company(Charset::Win1252, DataSet::None, false);
    // The lambda closes the file before the second creation is tried. If this read failed, before
    // would be empty and the comparison at the end would fail instead of passing unnoticed.
    const QByteArray before = [&] {
        QFile f(db);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Same directory and same code as above, so the creation must be refused before it touches the
    // file; the byte comparison below proves that it was.
    EXPECT_THROW(TestEnv::createCompany(dir.path(), QStringLiteral("EMP"), Charset::Win1252, DataSet::Test, false),
                 std::runtime_error);
    QFile after(db);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);

    // A code becomes part of a path, so one that climbs out of the directory, one with a blank and
    // an empty one must all be refused.
    for (const QString& code : {QStringLiteral("../fuera"), QStringLiteral("a b"), QString()})
        EXPECT_THROW(TestEnv::createCompany(dir.path(), code, Charset::Win1252, DataSet::Test, false), std::runtime_error)
            << code.toStdString();
    // Only dialects 1 and 3 exist as a company's.
    EXPECT_THROW(TestEnv::createCompany(dir.path(), QStringLiteral("DOS"), Charset::Win1252, DataSet::Test, false,
                                        false, 2),
                 std::runtime_error);
    // Companies are kept under datos, so DOS would have appeared there, while "../fuera" would
    // have climbed one level up, beside datos. Neither may exist after the refusals.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("datos/DOS"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("fuera"))));
}

}  // namespace
