// The database and dataset layer against real company databases: the
// private server on loopback and, for local paths, the embedded engine.
#include <ClientDataSet.h>
#include <DataSetProvider.h>
#include <DatabaseError.h>
#include <FbAttachment.h>
#include <FbClient.h>
#include <FbStatus.h>
#include <FbTransaction.h>
#include <KeptRows.h>
#include <RequestWatch.h>
#include <Waits.h>
#include <SqlConnection.h>
#include <SqlQuery.h>
#include <CompanyReads.h>
#include <TestEnv.h>
#include <TextDoesNotFit.h>
#include <UpdateError.h>

#include <ibase.h>
#include <iberror.h>

#include <RttProxy.h>

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using Charset = TestEnv::Charset;
using DataSet = TestEnv::DataSet;

// A connection, one query, its provider and a client dataset, owned as the
// window owns its chains.
struct Chain {
    explicit Chain(const QString& database, const QByteArray& sql = "SELECT * FROM FACTURAS WHERE FACT_ID = :ID",
                   const QString& password = TestEnv::server().sysdbaPassword)
    {
        connection.params() = ConnectionParams({"Database=" + database, "User_Name=SYSDBA",
                                                "Password=" + password, "RoleName=RoleName",
                                                "ServerCharSet=", "SQLDialect=3", "WaitOnLocks=True"});
        query.setObjectName("TFacturas");
        query.setSqlConnection(&connection);
        query.setSql(sql);
        query.params().add(Param("ID", FieldType::String, Value::text("0")));
        provider.setObjectName("PFactura");
        provider.setDataSet(&query);
        client.setObjectName("CFactura");
        client.setProviderName("PFactura");
    }
    // The provider's failed rows, kept; each one stops the apply.
    void recordUpdateErrors(QStringList& errors)
    {
        provider.setOnUpdateError([&errors, this](DataSetProvider* sender, ClientDataSet&, const UpdateError& e,
                                                  UpdateKind, ResolverResponse& r) {
            EXPECT_EQ(sender, &provider);
            errors << e.message();
            r = ResolverResponse::Abort;
        });
    }
    void openInvoice(int id)
    {
        connection.setConnected(true);
        client.close();
        client.fetchParams();
        client.params().paramByName("ID").setAsString(QString::number(id));
        client.open();
    }
    // A program's waits of its own, with no hook unless a test sets one.
    Waits waits;
    QObject owner;
    SqlConnection connection{&owner, &waits};
    SqlQuery query{&owner};
    DataSetProvider provider{&owner};
    ClientDataSet client{&owner};
};

class DataLayerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { TestEnv::isolateEmbeddedEngine(); }
    void SetUp() override
    {
        ASSERT_TRUE(TestEnv::serverAvailable()) << "the private Firebird server is not running";
        ASSERT_TRUE(dir.isValid());
    }
    QString company(Charset charset = Charset::Win1252, bool viaServer = true)
    {
        return TestEnv::databasePath(TestEnv::createCompany(dir.path(), "EMP", charset, DataSet::Test, viaServer),
                                     "EMP");
    }
    QTemporaryDir dir;
};

QString text(const Field& f) { return f.asString(); }

TEST_F(DataLayerTest, EveryTypeRoundTripsExactlyWithNulls)
{
    const QString db = company();
    Chain c(db);
    c.openInvoice(3);
    ASSERT_EQ(c.client.recordCount(), 1);
    // Exact decimals, never through a double.
    EXPECT_EQ(c.client.fieldByName("FACT_TOTAL").value(), Value::numeric(1234567890123, 2));
    EXPECT_EQ(c.client.fieldByName("FACT_DTOMONTO").value(), Value::numeric(10, 2));
    EXPECT_EQ(c.client.fieldByName("VEND_COD").value(), Value::integer(140));
    EXPECT_EQ(c.client.fieldByName("FACT_VENCE").asDate(), QDate(2011, 12, 31));
    EXPECT_EQ(text(c.client.fieldByName("FACT_NOMCLIENTE")), QStringLiteral("Peñalosa Muñoz Ltda."));
    EXPECT_TRUE(c.client.fieldByName("FACT_DTOFFECHA").isNull());
    EXPECT_TRUE(c.client.fieldByName("FACT_REMISION").isNull());

    struct Change {
        const char* field;
        Value value;
    } const changes[] = {
        {"PTVT_ID", Value::integer(-7)},
        {"FACT_DESPACHO", Value::text("Calle 1 \xf1")},       // Windows-1252 ñ
        {"FACT_IVAINC", Value::text("N")},                    // CHAR(1)
        {"FACT_DTOFFECHA", Value::date(QDate(2024, 2, 29))},  // NULL to a date
        {"FACT_VENCE", Value()},                              // a date to NULL
        {"FACT_TOTAL", Value::numeric(-99999999999999, 2)},
        {"FACT_DTOMONTO", Value()},
        {"FACT_OBS", Value::text("l\xednea 1\nl\xednea 2")},  // text blob
        {"FACT_REMISION", Value::text("")},                   // empty text is not NULL
    };
    c.client.edit();
    for (const Change& ch : changes)
        c.client.fieldByName(ch.field).setValue(ch.value);
    c.client.post();
    ASSERT_EQ(c.client.applyUpdates(0), 0);
    EXPECT_EQ(c.client.changeCount(), 0);

    Chain again(db);
    again.openInvoice(3);
    for (const Change& ch : changes)
        EXPECT_EQ(again.client.fieldByName(ch.field).value(), ch.value) << ch.field;
    EXPECT_EQ(CompanyReads(db).auditRows(), "N 1"); // written once, committed
}

TEST_F(DataLayerTest, RowChangedByAnotherConnectionIsNotOverwritten)
{
    const QString db = company();
    Chain c(db);
    c.openInvoice(1);
    CompanyReads(db).sql("update FACTURAS set FACT_TOTAL = 1 where FACT_ID = 1; commit;");
    c.client.edit();
    c.client.fieldByName("VEND_COD").setAsInteger(2);
    c.client.post();
    QStringList errors;
    c.recordUpdateErrors(errors);
    EXPECT_EQ(c.client.applyUpdates(0), 1);
    EXPECT_EQ(errors, QStringList{"Record not found or changed by another user"});
    EXPECT_EQ(c.client.changeCount(), 1); // still pending
    EXPECT_TRUE(CompanyReads(db).invoice(1, "VEND_COD").contains("VEND_COD 1"));
    EXPECT_EQ(CompanyReads(db).auditRows(), "N 1"); // only the other connection's update
}

TEST_F(DataLayerTest, ForeignKeyRefusalReachesTheHandlerAndRollsBack)
{
    const QString db = company();
    Chain c(db);
    c.openInvoice(1);
    c.client.edit();
    c.client.fieldByName("VEND_COD").setAsInteger(9999);
    c.client.fieldByName("FACT_VENCE").setAsDate(QDate(2020, 1, 1));
    c.client.post();
    QStringList errors;
    c.recordUpdateErrors(errors);
    EXPECT_EQ(c.client.applyUpdates(0), 1);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("SQL Server Error: violation of FOREIGN")) << errors[0].toStdString();
    const QString row = CompanyReads(db).invoice(1, "VEND_COD, FACT_VENCE");
    EXPECT_TRUE(row.contains("VEND_COD 1")) << row.toStdString();
    EXPECT_TRUE(row.contains("2011-03-05")) << row.toStdString();

    // The change stays pending; without a handler the failed row is
    // counted again, silently.
    c.provider.setOnUpdateError({});
    EXPECT_EQ(c.client.applyUpdates(0), 1);
    EXPECT_EQ(errors.size(), 1);
}

// A table without a key may hold the same row twice: finding one by its
// values finds both, and the change is refused rather than made to both.
TEST_F(DataLayerTest, TwoIdenticalRowsRefuseTheChangeAndWriteNothing)
{
    const QString db = company();
    CompanyReads(db).sql("create table GEMELAS (NOMBRE varchar(20), CANTIDAD integer); commit; "
            "insert into GEMELAS values ('uno', 1); insert into GEMELAS values ('uno', 1); commit;");
    Chain c(db, "SELECT * FROM GEMELAS");
    c.connection.setConnected(true);
    c.client.open();
    ASSERT_EQ(c.client.recordCount(), 2);
    c.client.edit();
    c.client.fieldByName("CANTIDAD").setAsInteger(2);
    c.client.post();
    QStringList errors;
    c.recordUpdateErrors(errors);
    EXPECT_EQ(c.client.applyUpdates(0), 1);
    EXPECT_EQ(errors, QStringList{"Update affected more than 1 record."});
    EXPECT_EQ(CompanyReads(db).value("select count(*) as n from GEMELAS where CANTIDAD = 1;"), "N 2");
}

// A row another transaction holds is no fault of the row: once the lock
// timeout has passed the apply raises, as for a lost connection, and its
// caller tells the operator; the handler of failed rows is not called.
TEST_F(DataLayerTest, RowHeldByAnotherTransactionRaisesOnceTheLockTimeoutPasses)
{
    const QString db = company();
    Chain holder(db);
    holder.connection.setConnected(true);
    FbTransaction holding(holder.connection.attachment());
    holder.query.execute({}, "update FACTURAS set FACT_TOTAL = FACT_TOTAL where FACT_ID = 1", &holding);

    Chain c(db);
    c.connection.params().setValue("LockTimeout", "1");
    c.openInvoice(1);
    c.client.edit();
    c.client.fieldByName("VEND_COD").setAsInteger(2);
    c.client.post();
    QStringList errors;
    c.recordUpdateErrors(errors);
    try {
        c.client.applyUpdates(0);
        FAIL() << "the apply waited and went on";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.lockConflict()) << e.message().toStdString();
        EXPECT_FALSE(e.connectionLost());
    }
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(c.client.changeCount(), 1); // still pending
    holding.rollback();
    EXPECT_TRUE(CompanyReads(db).invoice(1, "VEND_COD").contains("VEND_COD 1"));
}

// Rows the provider committed stop being pending, and only those: with no
// limit on failures, or an Abort answer within the limit, the rows written
// before and after a refused one are in the database, and applying again
// sends only what is still unwritten there.
TEST_F(DataLayerTest, PendingRowsAreWhatTheDatabaseStillLacks)
{
    struct Case {
        const char* name;
        int maxErrors;
        ResolverResponse answer;
        std::set<int> unwritten; // the rows left pending, 1 being the refused one
    } const cases[] = {
        {"no limit, skipped", -1, ResolverResponse::Skip, {1}},
        {"no limit, aborted", -1, ResolverResponse::Abort, {1, 2}},
        {"aborted within the limit", 5, ResolverResponse::Abort, {1, 2}},
        {"over the limit, rolled back", 0, ResolverResponse::Skip, {0, 1, 2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const QString code = QStringLiteral("EMP%1").arg(&k - cases);
        const QString db = TestEnv::databasePath(
            TestEnv::createCompany(dir.path(), code, Charset::Win1252, DataSet::Test, true), code);
        Chain c(db, "SELECT * FROM VENDEDORES WHERE VEND_COD BETWEEN 10 AND 12 ORDER BY VEND_COD");
        c.query.params().clear();
        c.connection.setConnected(true);
        c.client.open();
        ASSERT_EQ(c.client.recordCount(), 3);
        const auto newName = [](int row) { return QStringLiteral("Nuevo %1").arg(row); };
        for (int row = 0; row < 3; ++row) {
            c.client.setRecNo(row);
            c.client.edit();
            c.client.fieldByName("VEND_NOMBRE").setAsString(newName(row));
            c.client.post();
        }
        // Another user's change makes the middle row unfindable.
        CompanyReads(db).sql("update VENDEDORES set VEND_ESTADO = 'I' where VEND_COD = 11; commit;");
        int refused = 0;
        c.provider.setOnUpdateError([&](DataSetProvider*, ClientDataSet&, const UpdateError&, UpdateKind,
                                        ResolverResponse& r) {
            ++refused;
            r = k.answer;
        });
        EXPECT_EQ(c.client.applyUpdates(k.maxErrors), 1);
        EXPECT_EQ(refused, 1);

        const auto pending = [&] {
            std::set<int> rows;
            for (const auto& d : c.client.deltas())
                rows.insert(d.row);
            return rows;
        };
        const auto unwrittenInDatabase = [&] {
            const QString stored = CompanyReads(db).value("select VEND_COD, VEND_NOMBRE from VENDEDORES "
                                           "where VEND_COD between 10 and 12 order by VEND_COD;");
            std::set<int> rows;
            for (int row = 0; row < 3; ++row)
                if (!stored.contains(QStringLiteral("VEND_COD %1 VEND_NOMBRE %2").arg(10 + row).arg(newName(row))))
                    rows.insert(row);
            return rows;
        };
        EXPECT_EQ(pending(), k.unwritten);
        EXPECT_EQ(unwrittenInDatabase(), k.unwritten);

        // Again, with the refusal skipped: only the refused row fails.
        refused = 0;
        c.provider.setOnUpdateError({});
        EXPECT_EQ(c.client.applyUpdates(-1), 1);
        EXPECT_EQ(pending(), std::set<int>{1});
        EXPECT_EQ(unwrittenInDatabase(), std::set<int>{1});
    }
}

TEST_F(DataLayerTest, NothingChangedSendsNothing)
{
    const QString db = company();
    Chain c(db);
    QByteArrayList sent;
    c.connection.setStatementObserver([&](const QByteArray& s) { sent << s; });
    c.openInvoice(1);
    for (const int vendedor : {1, 2, 1}) { // the value it had, another, and back
        c.client.edit();
        c.client.fieldByName("VEND_COD").setAsInteger(vendedor);
        c.client.post();
    }
    EXPECT_EQ(c.client.applyUpdates(0), 0);
    EXPECT_EQ(sent.size(), 1); // the select only
    EXPECT_EQ(c.client.changeCount(), 0); // and nothing is left pending
    EXPECT_EQ(CompanyReads(db).auditRows(), "N 0");
}

TEST_F(DataLayerTest, UpdateFindsTheRowByEveryNonBlobValueAsRead)
{
    const QString db = company();
    Chain c(db);
    QByteArrayList sent;
    c.connection.setStatementObserver([&](const QByteArray& s) { sent << s; });
    c.openInvoice(5); // optional columns NULL
    c.client.edit();
    c.client.fieldByName("FACT_VENCE").setAsDate(QDate(2011, 5, 1));
    c.client.post();
    ASSERT_EQ(c.client.applyUpdates(0), 0);
    ASSERT_EQ(sent.size(), 2);
    const QByteArray update = sent[1];
    EXPECT_TRUE(update.startsWith("UPDATE FACTURAS SET FACT_VENCE = ? WHERE FACT_ID = ? AND ")) << update.data();
    EXPECT_TRUE(update.contains("FACT_VENCE IS NULL"));
    EXPECT_TRUE(update.contains("FACT_TOTAL IS NULL"));
    EXPECT_FALSE(update.contains("FACT_OBS")) << "blobs never take part in finding the row";
}

// A blob is read only when its text is asked for. One never read goes
// back as it was when the rest of its row is written, and can still be read
// afterwards; once the connection that read the row has closed, asking for
// it is an error, never other bytes.
TEST_F(DataLayerTest, UnreadBlobStaysAsItWasAndIsReadOnDemand)
{
    const QString db = company();
    Chain c(db);
    c.openInvoice(1); // FACT_OBS holds two lines
    c.client.edit();
    c.client.fieldByName("FACT_VENCE").setAsDate(QDate(2011, 5, 1));
    c.client.post();
    ASSERT_EQ(c.client.applyUpdates(0), 0);

    Chain again(db);
    again.openInvoice(1);
    const QByteArray stored = again.client.fieldByName("FACT_OBS").value().bytes();
    EXPECT_TRUE(stored.startsWith("Entregar en la porter")) << stored.data();
    EXPECT_TRUE(stored.contains('\n'));
    EXPECT_EQ(again.client.fieldByName("FACT_VENCE").asDate(), QDate(2011, 5, 1));
    EXPECT_EQ(c.client.fieldByName("FACT_OBS").value().bytes(), stored);

    const Value unread = again.client.fieldByName("FACT_OBS").value();
    Chain third(db);
    third.openInvoice(1);
    const Value neverRead = third.client.fieldByName("FACT_OBS").value();
    third.connection.setConnected(false);
    EXPECT_THROW(neverRead.bytes(), DatabaseError);
    EXPECT_EQ(unread.bytes(), stored); // read once, kept
}

struct CharsetCase {
    const char* name;
    Charset charset;
    bool viaServer;
};

void PrintTo(const CharsetCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccentedText : public DataLayerTest, public testing::WithParamInterface<CharsetCase> {};

TEST_P(AccentedText, ShowsRightAndCanBeUpdated)
{
    const QString db = company(GetParam().charset, GetParam().viaServer);
    Chain c(db, "SELECT * FROM VENDEDORES WHERE VEND_ESTADO = 'A'");
    c.query.params().clear();
    c.connection.setConnected(true);
    c.client.open();
    ASSERT_GE(c.client.recordCount(), 2);
    EXPECT_EQ(text(c.client.fieldByName("VEND_NOMBRE")), QStringLiteral("Andrés Peñalosa"));
    c.client.setRecNo(1);
    EXPECT_EQ(text(c.client.fieldByName("VEND_NOMBRE")), QStringLiteral("María José Muñoz"));
    // The row is found again by its own accented values.
    c.client.edit();
    c.client.fieldByName("VEND_ESTADO").setAsString("I");
    c.client.post();
    EXPECT_EQ(c.client.applyUpdates(0), 0);
    c.connection.setConnected(false); // an embedded file is the engine's alone
    const QByteArray raw = TestEnv::isqlBytes(db, "set list on; select VEND_NOMBRE, VEND_ESTADO from VENDEDORES where VEND_COD = 2;",
                                              "NONE");
    EXPECT_TRUE(raw.contains("Mar\xed" "a Jos\xe9 Mu\xf1" "oz")) << raw.toStdString();
    EXPECT_TRUE(raw.simplified().contains("VEND_ESTADO I")) << raw.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Companies, AccentedText,
                         testing::Values(CharsetCase{"win1252_server", Charset::Win1252, true},
                                         CharsetCase{"none_server", Charset::None, true},
                                         CharsetCase{"win1252_embedded", Charset::Win1252, false},
                                         CharsetCase{"none_embedded", Charset::None, false}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(DataLayerTest, PacketsAreFetchedOnDemandAndTheQueryClosesAtTheEnd)
{
    const QString db = company();
    // With a reconnection after the first packet the query goes with its
    // connection; the rows held stay and the rest come through the new one.
    for (const bool reconnect : {false, true}) {
        SCOPED_TRACE(reconnect ? "reconnected" : "one connection");
        Chain c(db, "SELECT * FROM VENDEDORES WHERE VEND_ESTADO = 'A' ORDER BY VEND_COD");
        c.query.params().clear();
        c.client.setPacketRecords(100);
        c.connection.setConnected(true);
        c.client.open();
        EXPECT_EQ(c.client.recordCount(), 100);
        EXPECT_TRUE(c.query.active());
        if (reconnect) {
            c.connection.setConnected(false);
            c.connection.setConnected(true);
            EXPECT_FALSE(c.query.active());
            EXPECT_EQ(c.client.recordCount(), 100);
        }
        const Field& code = c.client.fieldByName("VEND_COD");
        EXPECT_GE(c.client.locate(code, Value::integer(140)), 100);
        EXPECT_EQ(c.client.recordCount(), 156);
        EXPECT_FALSE(c.query.active());
        std::set<qint32> codes;
        for (int row = 0; row < c.client.recordCount(); ++row)
            codes.insert(c.client.rowValue(row, code).toInt());
        EXPECT_EQ(codes.size(), 156u) << "no row twice, none missing";
        EXPECT_EQ(c.client.locate(code, Value::integer(7)), -1) << "inactive ones are not listed";
    }
}

TEST_F(DataLayerTest, ClosedConnectionNeverOpensByItself)
{
    const QString db = company();
    Chain c(db);
    c.client.fetchParams();
    try {
        c.client.open();
        FAIL() << "opened on a closed connection";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("No hay conexión con la base de datos"));
    }
    EXPECT_FALSE(c.connection.connected());
}

TEST_F(DataLayerTest, WrongPasswordGivesTheClientLibrarysText)
{
    const QString db = company();
    Chain c(db, {}, "not-the-password");
    try {
        c.connection.setConnected(true);
        FAIL() << "connected with a wrong password";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().contains("user name and password are not defined")) << e.message().toStdString();
        EXPECT_FALSE(e.message().startsWith("SQL Server Error"));
    }
    EXPECT_FALSE(c.connection.connected());
}

TEST_F(DataLayerTest, CommandTextOnlyWhereTheProviderAllowsIt)
{
    const QString db = company();
    Chain c(db);
    c.connection.setConnected(true);
    c.client.setCommandText("select fact_id from facturas");
    EXPECT_THROW(c.client.open(), DatabaseError);
    c.provider.setAllowCommandText(true);
    c.client.params().clear();
    c.client.open();
    EXPECT_EQ(c.client.recordCount(), 8);
}

TEST_F(DataLayerTest, RefusedParameterIsNamedByItsPosition)
{
    const QString db = company();
    Chain c(db);
    c.connection.setConnected(true);
    c.provider.setAllowCommandText(true);
    c.client.setCommandText("select fact_id from facturas where pref_pre = :PREF_PRE and fact_numero = :FACT_NUMERO");
    const QString tooLong(300, QLatin1Char('9'));
    const struct {
        QString pref, numero, position;
    } cases[] = {{tooLong, "100", "1"}, {"FV", tooLong, "2"}};
    for (const auto& k : cases) {
        c.client.close();
        c.client.params().clear();
        c.client.params().add(Param(QStringLiteral("PREF_PRE"), FieldType::String)).setAsString(k.pref);
        c.client.params().add(Param(QStringLiteral("FACT_NUMERO"), FieldType::String)).setAsString(k.numero);
        try {
            c.client.open();
            FAIL() << "a text longer than its column was sent";
        } catch (const TextDoesNotFit& e) {
            EXPECT_TRUE(e.message().endsWith(QStringLiteral("es más largo que la columna ") + k.position))
                << e.message().toStdString();
        }
    }
}

TEST_F(DataLayerTest, RefusedStatementCarriesTheServersText)
{
    const QString db = company();
    Chain c(db);
    c.connection.setConnected(true);
    c.provider.setAllowCommandText(true);
    c.client.setCommandText("alter trigger NO_SUCH_TRIGGER active");
    try {
        c.client.execute();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.message().startsWith("SQL Server Error: unsuccessful metadata update")) << e.message().toStdString();
        EXPECT_FALSE(e.connectionLost());
        // The status vector's codes and SQLSTATE travel with the text.
        EXPECT_EQ(e.errorCode(), isc_no_meta_update);
        EXPECT_EQ(e.sqlState().size(), 5) << e.sqlState().toStdString();
        EXPECT_FALSE(e.lockConflict());
    }
}

TEST_F(DataLayerTest, TriggerSwitchOfAnotherAttachmentInFlightIsALockConflict)
{
    const QString db = company();
    Chain first(db), second(db);
    for (Chain* c : {&first, &second}) {
        c->connection.setConnected(true);
        c->provider.setAllowCommandText(true);
        c->client.setCommandText("alter trigger FACTURAS_AU inactive");
    }
    // Not waiting: the first attachment's transaction ends only after this.
    second.connection.setConnected(false);
    second.connection.params().setValue("WaitOnLocks", "False");
    second.connection.setConnected(true);
    FbTransaction inFlight(first.connection.attachment());
    first.client.execute(&inFlight);
    try {
        second.client.execute();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.lockConflict()) << e.message().toStdString();
        EXPECT_EQ(e.sqlState().size(), 5) << e.sqlState().toStdString();
    }
    inFlight.commit();
    EXPECT_NO_THROW(second.client.execute()); // once the other has ended
}

TEST_F(DataLayerTest, ApplyAndCommandShareTheCallersTransaction)
{
    const QString db = company();
    Chain c(db);
    c.openInvoice(1);
    c.client.edit();
    c.client.fieldByName("VEND_COD").setAsInteger(2);
    c.client.post();
    SqlQuery ledger(&c.owner);
    ledger.setSqlConnection(&c.connection);
    const QByteArray moveDueDates = "update MOVIMIENTO_CLIENTES set mvcl_vence = '2020-01-01' where mvcl_idref = 1";
    const auto stored = [&] {
        return CompanyReads(db).value("select f.VEND_COD, m.MVCL_VENCE from FACTURAS f join MOVIMIENTO_CLIENTES m "
                       "on m.mvcl_idref = f.FACT_ID where f.FACT_ID = 1 rows 1;");
    };
    const QString before = stored();
    EXPECT_EQ(before, "VEND_COD 1 MVCL_VENCE 2011-03-05");
    {
        FbTransaction unit(c.connection.attachment());
        ASSERT_EQ(c.client.applyUpdates(0, &unit), 0);
        ledger.execute({}, moveDueDates, &unit);
        EXPECT_EQ(stored(), before); // nothing committed by either
        unit.rollback();
    }
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(c.client.changeCount(), 1); // pending still, to be applied again
    {
        FbTransaction unit(c.connection.attachment());
        ASSERT_EQ(c.client.applyUpdates(0, &unit), 0);
        ledger.execute({}, moveDueDates, &unit);
        unit.commit();
        c.client.mergeChangeLog();
    }
    EXPECT_EQ(stored(), "VEND_COD 2 MVCL_VENCE 2020-01-01");
    EXPECT_EQ(c.client.changeCount(), 0);
}

TEST_F(DataLayerTest, KilledAttachmentIsReportedAsLost)
{
    const QString db = company();
    Chain c(db);
    c.connection.setConnected(true);
    CompanyReads(db).sql("delete from mon$attachments where mon$attachment_id <> current_connection; commit;");
    c.provider.setAllowCommandText(true);
    c.client.setCommandText("update FACTURAS set PTVT_ID = 1 where FACT_ID = 1");
    try {
        c.client.execute();
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.message().toStdString();
    }
    // The same parameters serve a new attachment.
    c.connection.setConnected(false);
    c.connection.setConnected(true);
    EXPECT_NO_THROW(c.client.execute());
}

// The row is found by every value as read, whatever its column's type: a
// change by another connection to any one non-blob column, on a fully
// filled invoice and on a mostly-NULL one, stops the save.
class EveryColumn : public DataLayerTest, public testing::WithParamInterface<CharsetCase> {
protected:
    // How another connection alters a column's value: changes it, fills it
    // when NULL, empties it.
    static QByteArray changed(const FieldDef& def)
    {
        const QByteArray c = def.name;
        if (c == "FACT_ID" || c == "VEND_COD")
            return c + " + 100"; // a free id; an existing salesperson
        switch (def.type) {
        case FieldType::Integer:
        case FieldType::Numeric:
        case FieldType::Float:
            return "CASE WHEN " + c + " > 0 THEN " + c + " - 1 ELSE " + c + " + 1 END";
        case FieldType::Date:
        case FieldType::Timestamp:
            return "CASE WHEN " + c + " > DATE '5000-01-01' THEN " + c + " - 1 ELSE " + c + " + 1 END";
        case FieldType::Time:
            return c + " + 1";
        case FieldType::Boolean:
            return "NOT " + c;
        case FieldType::String:
        case FieldType::FixedString:
            return "CASE WHEN " + c + " STARTING WITH 'Z' THEN 'Y' ELSE 'Z' END";
        default:
            return {};
        }
    }
    static QByteArray filled(const FieldDef& def)
    {
        switch (def.type) {
        case FieldType::Integer:
        case FieldType::Numeric:
        case FieldType::Float: return "1";
        case FieldType::Date: return "DATE '2000-01-01'";
        case FieldType::Timestamp: return "TIMESTAMP '2000-01-01 01:02:03.0004'";
        case FieldType::Time: return "TIME '01:02:03.0004'";
        case FieldType::Boolean: return "TRUE";
        case FieldType::String:
        case FieldType::FixedString: return "'Z'";
        default: return {};
        }
    }
};

TEST_P(EveryColumn, AnotherUsersChangeToAnyColumnStopsTheSave)
{
    const CharsetCase& cs = GetParam();
    const QString db = TestEnv::databasePath(
        TestEnv::createCompany(dir.path(), "EMP", cs.charset, DataSet::Test, cs.viaServer, true), "EMP");
    Chain c(db);
    Chain other(db);
    other.connection.setConnected(true);
    const auto run = [&](const QByteArray& statement, const Params& params = {}) {
        other.query.execute(params, statement);
    };
    QStringList errors;
    c.recordUpdateErrors(errors);
    int checked = 0;

    for (const int id : {1, 5}) { // every column filled; most of them NULL
        c.openInvoice(id);
        ASSERT_EQ(c.client.recordCount(), 1);
        const std::vector<FieldDef> defs = c.client.fieldDefs();
        const Row original = [&] {
            Row r;
            for (const auto& f : c.client.fields())
                r.push_back(f->value());
            return r;
        }();
        ASSERT_EQ(original.size(), defs.size());
        for (std::size_t i = 0; i < defs.size(); ++i) {
            const FieldDef& def = defs[i];
            if (changed(def).isEmpty())
                continue; // blobs and arrays do not find the row
            std::vector<QByteArray> alterations;
            if (original[i].isNull()) {
                alterations.push_back(filled(def));
            } else {
                alterations.push_back(changed(def));
                if (!def.required)
                    alterations.push_back("NULL");
            }
            for (const QByteArray& to : alterations) {
                SCOPED_TRACE(def.name.toStdString() + " = " + to.toStdString() + " on invoice " + std::to_string(id));
                c.openInvoice(id);
                run("update FACTURAS set " + def.name + " = " + to + " where FACT_ID = " + QByteArray::number(id));
                const int newId = def.name == "FACT_ID" ? id + 100 : id;
                c.client.edit();
                // A date of its own: an earlier save that went through changes nothing here.
                c.client.fieldByName("FACT_VENCE").setAsDate(QDate(2030, 1, 1).addDays(checked));
                c.client.post();
                errors.clear();
                EXPECT_EQ(c.client.applyUpdates(0), 1);
                EXPECT_EQ(errors, QStringList{"Record not found or changed by another user"});
                // The value as it was, bound in its own kind.
                Params back;
                back.add(Param("V", def.type, original[i]));
                run("update FACTURAS set " + def.name + " = :V where FACT_ID = " + QByteArray::number(newId), back);
                ++checked;
            }
        }
        // Back as it was read: the same row is found and written.
        c.openInvoice(id);
        for (std::size_t i = 0; i < defs.size(); ++i) {
            if (defs[i].type != FieldType::Array) {
                EXPECT_EQ(c.client.fields()[i]->value(), original[i]) << defs[i].name.toStdString();
            }
        }
        // A change to the blobs alone does not stop it.
        run("update FACTURAS set FACT_OBS = 'otra', X_NOTAS = 'otra', X_ADJUNTO = x'FF' where FACT_ID = " +
            QByteArray::number(id));
        c.client.edit();
        c.client.fieldByName("VEND_COD").setAsInteger(2);
        c.client.post();
        errors.clear();
        EXPECT_EQ(c.client.applyUpdates(0), 0) << errors.join(", ").toStdString();
    }
    EXPECT_GT(checked, 100);
}

// Rows kept as the server sent them give back every value a fetched row
// holds, of every type and NULL, in packets as fetched ones come; a blob's
// text is read when asked for. They outlive their query, its statement and
// their connection: the values still read, the blob then refused in Spanish.
TEST_P(EveryColumn, KeptRowsGiveWhatFetchedRowsGiveAndOutliveTheirConnection)
{
    const CharsetCase& cs = GetParam();
    const QString db = TestEnv::databasePath(
        TestEnv::createCompany(dir.path(), "EMP", cs.charset, DataSet::Test, cs.viaServer, true), "EMP");
    Chain c(db);
    c.connection.setConnected(true);
    const QByteArray sql = "SELECT * FROM FACTURAS ORDER BY FACT_ID";
    std::vector<Row> fetched;
    KeptRows packet, rest;
    {
        // The queries go before the rows, as their statement goes with the
        // connection.
        SqlQuery reading;
        reading.setSqlConnection(&c.connection);
        reading.open({}, sql);
        fetched = reading.fetch(-1);
        reading.open({}, sql);
        packet = reading.keep(2);
        EXPECT_TRUE(reading.active()) << "a full packet leaves the rest to come";
        rest = reading.keep(-1);
        EXPECT_FALSE(reading.active());
    }
    ASSERT_GE(fetched.size(), 3u);
    ASSERT_EQ(packet.size(), 2u);
    ASSERT_EQ(packet.size() + rest.size(), fetched.size());
    EXPECT_THROW(packet.row(2), std::out_of_range);
    const std::vector<FieldDef>& defs = columnsOf(packet.columns());
    ASSERT_EQ(defs.size(), fetched.front().size());
    const auto keptOf = [&](std::size_t i) -> std::pair<const KeptRows*, std::size_t> {
        return i < packet.size() ? std::pair(&packet, i) : std::pair(&rest, i - packet.size());
    };
    const auto isBlob = [&](std::size_t column) {
        return defs[column].type == FieldType::Blob || defs[column].type == FieldType::Bytes;
    };

    int nulls = 0, blobs = 0;
    std::set<FieldType> types;
    for (std::size_t i = 0; i < fetched.size(); ++i) {
        const auto [rows, index] = keptOf(i);
        const Row kept = rows->row(index);
        ASSERT_EQ(kept.size(), defs.size());
        for (std::size_t column = 0; column < defs.size(); ++column) {
            SCOPED_TRACE(defs[column].name.toStdString() + " of row " + std::to_string(i));
            const Value& want = fetched[i][column];
            const Value one = rows->value(index, column);
            EXPECT_EQ(kept[column].isNull(), want.isNull());
            EXPECT_EQ(one.isNull(), want.isNull());
            if (want.isNull()) {
                ++nulls;
                continue;
            }
            types.insert(defs[column].type);
            if (isBlob(column)) {
                ++blobs;
                EXPECT_EQ(kept[column].bytes(), want.bytes());
                EXPECT_EQ(one.bytes(), want.bytes());
            } else {
                EXPECT_EQ(kept[column], want);
                EXPECT_EQ(one, want);
            }
        }
    }
    EXPECT_GT(nulls, 0);
    EXPECT_GT(blobs, 0);
    for (const FieldType t : {FieldType::Integer, FieldType::String, FieldType::FixedString, FieldType::Date,
                              FieldType::Numeric, FieldType::Blob})
        EXPECT_TRUE(types.count(t)) << fieldTypeName(t);

    c.connection.setConnected(false); // the statements and transactions go with it
    for (std::size_t i = 0; i < fetched.size(); ++i) {
        const auto [rows, index] = keptOf(i);
        for (std::size_t column = 0; column < defs.size(); ++column) {
            SCOPED_TRACE(defs[column].name.toStdString() + " of row " + std::to_string(i) + ", disconnected");
            const Value kept = rows->value(index, column);
            if (fetched[i][column].isNull())
                EXPECT_TRUE(kept.isNull());
            else if (isBlob(column))
                EXPECT_THROW(kept.bytes(), DatabaseError);
            else
                EXPECT_EQ(kept, fetched[i][column]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Companies, EveryColumn,
                         testing::Values(CharsetCase{"win1252_server", Charset::Win1252, true},
                                         CharsetCase{"none_server", Charset::None, true},
                                         CharsetCase{"utf8_server", Charset::Utf8, true},
                                         CharsetCase{"win1252_embedded", Charset::Win1252, false},
                                         CharsetCase{"none_embedded", Charset::None, false},
                                         CharsetCase{"utf8_embedded", Charset::Utf8, false}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

} // namespace

// A link that goes silent (the relay drops the request and keeps both
// sockets open) at one request of the connection's life: during the attach,
// at each of its round trips, on a read and on a commit. No request waits
// longer than RequestTimeout (plus the watch's period): each raises a lost
// connection that says nothing answered, and a new connection then works.
struct SilentCase {
    const char* name;
    long long afterRoundTrip; // of the attach; -1: once connected
    const char* step;         // once connected: "read" or "commit"
};

class SilentLinkTest : public DataLayerTest, public testing::WithParamInterface<SilentCase> {};

TEST_P(SilentLinkTest, NoRequestWaitsLongerThanTheRequestTimeout)
{
    constexpr int kRequestTimeout = 2;
    const QString db = company();
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port, std::chrono::milliseconds(1));
    QString throughRelay = db;
    throughRelay.replace(s.hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
    Chain c(throughRelay);
    c.connection.params().setValue("RequestTimeout", QString::number(kRequestTimeout));
    const SilentCase& silent = GetParam();
    QElapsedTimer answered;
    try {
        if (silent.afterRoundTrip >= 0) {
            relay.silenceAfterRoundTrip(silent.afterRoundTrip);
            answered.start();
            c.connection.setConnected(true);
        } else {
            c.connection.setConnected(true);
            FbTransaction unit(c.connection.attachment());
            c.query.execute({}, "update FACTURAS set fact_obs = fact_obs where fact_id = 2", &unit);
            relay.silenceAfterRoundTrip(relay.roundTrips());
            answered.start();
            if (std::string(silent.step) == "read")
                c.openInvoice(1);
            else
                unit.commit();
        }
        FAIL() << "a request on a silent link was answered";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("La base de datos no respondió en 2 segundos")))
            << e.message().toStdString();
    }
    EXPECT_LT(answered.elapsed(), (kRequestTimeout + 2) * 1000);
    EXPECT_EQ(relay.silences(), 1);
    // Nothing of the lost connection stands in the way of the next one.
    c.connection.setConnected(false);
    c.openInvoice(1);
    EXPECT_EQ(c.client.recordCount(), 1);
    relay.endSilenced();
}

INSTANTIATE_TEST_SUITE_P(Steps, SilentLinkTest,
                         testing::Values(SilentCase{"attach_first_answer", 0, ""},
                                         SilentCase{"attach_second_round_trip", 1, ""},
                                         SilentCase{"attach_third_round_trip", 2, ""},
                                         SilentCase{"attach_last_round_trip", 3, ""},
                                         SilentCase{"read", -1, "read"}, SilentCase{"commit", -1, "commit"}),
                         [](const testing::TestParamInfo<SilentCase>& c) { return std::string(c.param.name); });

// A request on a remote link that gets no answer for the watch's interval
// makes the watch ask the server; one on the embedded engine is waited for.
namespace {

// A statement slow on purpose, that many seconds on the server's clock
// ('NOW' is read again at each round; the embedded engine loops faster).
QByteArray slowBlockMs(int milliseconds)
{
    return "execute block as declare t timestamp; declare i integer = 0; begin t = cast('NOW' as timestamp); "
           "while (datediff(millisecond from t to cast('NOW' as timestamp)) < "
        + QByteArray::number(milliseconds) + ") do i = i + 1; end";
}

QByteArray slowBlock(int seconds)
{
    return slowBlockMs(seconds * 1000);
}

// Runs the step on another thread after a pause, and joins it.
struct Later {
    Later(std::chrono::milliseconds pause, std::function<void()> step)
        : thread([pause, step = std::move(step)] {
              std::this_thread::sleep_for(pause);
              step();
          })
    {
    }
    ~Later() { thread.join(); }
    std::thread thread;
};

using Ms = std::chrono::milliseconds;

// Runs the step should the caller still be waiting once the time is up;
// the destructor takes it back otherwise.
class Deadline {
public:
    Deadline(std::chrono::milliseconds after, std::function<void()> step)
        : thread_([this, after, step = std::move(step)] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, after, [this] { return dismissed_; }))
                  step();
          })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(mutex_);
            dismissed_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool dismissed_ = false;
    std::thread thread_;
};

class RequestWatchTest : public DataLayerTest {
protected:
    // A chain on the company with the watch's interval set, through the
    // relay when given one.
    std::unique_ptr<Chain> chain(const QString& db, int intervalSeconds, RttProxy* relay = nullptr)
    {
        QString entry = db;
        if (relay)
            entry.replace(TestEnv::server().hostAndPort(), QStringLiteral("localhost/%1").arg(relay->port()));
        auto c = std::make_unique<Chain>(entry);
        c->connection.params().setValue("RequestTimeout", QString::number(intervalSeconds));
        c->connection.setConnected(true);
        return c;
    }
    // A commit trigger that runs 3 s on the server's clock for a
    // transaction that asks for it (writeForASlowCommit): a long commit
    // with no statement running.
    static void createSlowCommitTrigger(const QString& db)
    {
        CompanyReads(db).sql("set term ^; create trigger SLOW_COMMIT on transaction commit as declare t timestamp; "
            "declare i integer = 0; begin t = cast('NOW' as timestamp); "
            "if (rdb$get_context('USER_TRANSACTION', 'SLOW') = '1') then "
            "while (datediff(millisecond from t to cast('NOW' as timestamp)) < 3000) do i = i + 1; "
            "end^ set term ;^ commit;");
    }
    static void writeForASlowCommit(Chain& c, FbTransaction& unit)
    {
        c.query.execute({}, "update FACTURAS set FACT_TOTAL = FACT_TOTAL where FACT_ID = 1", &unit);
        c.query.executeForInteger(
            {}, "execute block returns (x integer) as begin x = rdb$set_context('USER_TRANSACTION', 'SLOW', "
                "'1'); suspend; end",
            &unit);
    }
    // Silences the link before the next request and sends one: it must
    // fail as a lost connection.
    static void silentRequestFailsAsLost(RttProxy& relay, Chain& c)
    {
        try {
            relay.silenceAfterRoundTrip(relay.roundTrips());
            c.query.execute({}, "update FACTURAS set PTVT_ID = PTVT_ID where FACT_ID = 2");
            ADD_FAILURE() << "a request on a silent link was answered";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.connectionLost()) << e.message().toStdString();
        }
    }
    static qint64 currentConnection(Chain& c)
    {
        return c.query
            .executeForInteger({}, "execute block returns (id integer) as begin id = current_connection; suspend; end")
            .value_or(0);
    }
};

// Slower than the interval, on a working server: waited for, and answered.
// The server says so while the loop runs, the lock is held and the commit
// runs its trigger (no statement runs then).
TEST_F(RequestWatchTest, SlowRequestOnAWorkingServerIsWaitedFor)
{
    const QString db = company();
    createSlowCommitTrigger(db);
    enum class Slow { Loop, LockWait, Commit };
    struct Case {
        const char* name;
        Slow slow;
        bool idKnown; // told the attachment's id by a statement, else by the attach
    } const cases[] = {
        {"a PSQL loop, by the attachment's id", Slow::Loop, true},
        {"a PSQL loop, by the id the attach learnt", Slow::Loop, false},
        {"a lock wait", Slow::LockWait, false},
        {"a long commit", Slow::Commit, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto c = chain(db, 1);
        if (k.idKnown)
            c->connection.setAttachmentId(currentConnection(*c));
        RequestWatch* watch = c->connection.attachment().watch();
        std::atomic<bool> saidWorking{false};
        QElapsedTimer answered;
        answered.start();
        try {
            switch (k.slow) {
            case Slow::Loop: {
                Later look(Ms(2500), [&] { saidWorking = watch->progress().serverWorking; });
                c->query.execute({}, slowBlock(3));
                break;
            }
            case Slow::LockWait: {
                const auto holder = chain(db, 1);
                FbTransaction holding(holder->connection.attachment());
                holder->query.execute({}, "update FACTURAS set FACT_TOTAL = FACT_TOTAL where FACT_ID = 1", &holding);
                Later release(Ms(3000), [&] {
                    saidWorking = watch->progress().serverWorking;
                    holding.rollback();
                });
                c->query.execute({}, "update FACTURAS set FACT_TOTAL = FACT_TOTAL where FACT_ID = 1");
                break;
            }
            case Slow::Commit: {
                FbTransaction unit(c->connection.attachment());
                writeForASlowCommit(*c, unit);
                Later look(Ms(2500), [&] { saidWorking = watch->progress().serverWorking; });
                unit.commit();
                break;
            }
            }
        } catch (const DatabaseError& e) {
            ADD_FAILURE() << "given up: " << e.message().toStdString();
        }
        EXPECT_GE(answered.elapsed(), 2500) << "not slower than the interval";
        EXPECT_TRUE(saidWorking);
        EXPECT_FALSE(watch->abandoned());
        EXPECT_NO_THROW(c->query.execute({}, "update FACTURAS set PTVT_ID = PTVT_ID where FACT_ID = 2"));
    }
}

// A silent link is given up within the interval plus the question, when the
// request is lost on the way and when the answer of a slow one is; the same
// when the question's own attach goes silent while the server works on, as
// a server out of reach counts as a dead link.
TEST_F(RequestWatchTest, DeadLinkIsGivenUpWithinTheIntervalAndTheQuestion)
{
    constexpr int kInterval = 1;
    constexpr int kConnectTimeout = 2;
    enum class Silence { Request, SlowAnswer, Question };
    struct Case {
        const char* name;
        Silence silence;
        int slowSeconds;  // the request's own time on the server
        qint64 withinMs;  // from the request's start
        long long waitsAtLeastSeconds; // before it is given up
    } const cases[] = {
        {"the request lost", Silence::Request, 0, (kInterval + 2) * 1000, kInterval},
        {"a slow request's answer lost", Silence::SlowAnswer, 2, (2 + kInterval + 2) * 1000, 2},
        {"the question's attach silent", Silence::Question, 10, (kInterval + kConnectTimeout + 2) * 1000,
         kInterval + kConnectTimeout},
    };
    const QString db = company();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RttProxy relay(TestEnv::server().host.toStdString(), TestEnv::server().port, std::chrono::milliseconds(1));
        const auto c = chain(db, kInterval, &relay);
        c->connection.params().setValue("ConnectTimeout", QString::number(kConnectTimeout));
        c->connection.setConnected(false);
        c->connection.setConnected(true);
        QElapsedTimer answered;
        answered.start();
        // Should the watch never give up, closing the silenced link ends
        // the wait (with the client's own error) well past the bound.
        const Deadline stuck(Ms(k.withinMs + 3000), [&] { relay.endSilenced(); });
        try {
            switch (k.silence) {
            case Silence::Request:
                relay.silenceAfterRoundTrip(relay.roundTrips());
                c->query.execute({}, "update FACTURAS set PTVT_ID = PTVT_ID where FACT_ID = 2");
                break;
            case Silence::SlowAnswer: {
                Later silence(Ms(500), [&] { relay.silenceNow(); });
                c->query.execute({}, slowBlock(k.slowSeconds));
                break;
            }
            case Silence::Question: {
                // The question's attach starts the next request: it and the
                // slow one's connection go silent.
                Later silence(Ms(500), [&] { relay.silenceAfterRoundTrip(relay.roundTrips()); });
                c->query.execute({}, slowBlock(k.slowSeconds));
                break;
            }
            }
            ADD_FAILURE() << "a request on a silent link was answered";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.connectionLost()) << e.message().toStdString();
            // The whole seconds the request really waited: at least what
            // the case makes it wait, at most what the test saw.
            const QString prefix = QStringLiteral("La base de datos no respondió en ");
            const QString rest = QStringLiteral(" segundos: se abandonó la conexión.\n");
            const QString message = e.message();
            const qsizetype end = message.indexOf(rest);
            bool number = false;
            const long long seconds =
                end > prefix.size() ? message.mid(prefix.size(), end - prefix.size()).toLongLong(&number) : -1;
            EXPECT_TRUE(message.startsWith(prefix) && number) << message.toStdString();
            EXPECT_GE(seconds, k.waitsAtLeastSeconds) << message.toStdString();
            EXPECT_LE(seconds * 1000, answered.elapsed()) << message.toStdString();
        }
        EXPECT_LT(answered.elapsed(), k.withinMs);
        EXPECT_GE(relay.silences(), 1);
        relay.endSilenced();
    }
}

// A request answered while the server is being asked about it: over a slow
// link the question's own connection takes long to make, and the statement
// ends meanwhile. The answer counts: the link is kept, and the next
// statement goes through.
TEST_F(RequestWatchTest, RequestAnsweredWhileTheServerIsAskedKeepsTheLink)
{
    const QString db = company();
    const TestEnv::Server s = TestEnv::server();
    RttProxy relay(s.host.toStdString(), s.port, std::chrono::milliseconds(100));
    QString entry = db;
    entry.replace(TestEnv::server().hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
    const auto c = std::make_unique<Chain>(entry);
    c->connection.params().setValue("RequestTimeout", QStringLiteral("1"));
    // The attaches over this link take longer than the interval.
    c->connection.params().setValue("ConnectTimeout", QStringLiteral("10"));
    c->connection.setConnected(true);
    RequestWatch* watch = c->connection.attachment().watch();
    const long long connections = relay.connections();
    EXPECT_NO_THROW(c->query.execute({}, slowBlockMs(1300)));
    // The question had begun: its connection was being made.
    EXPECT_GT(relay.connections(), connections);
    // Long enough for the question to end and, had it been taken for this
    // request's, to give the link up.
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_FALSE(watch->abandoned());
    EXPECT_NO_THROW(c->query.execute({}, "update FACTURAS set PTVT_ID = PTVT_ID where FACT_ID = 2"));
}

// Working means the watched request runs. A connection whose salesperson
// list is longer than a packet keeps its cursor open between fetches, and
// the server then shows the attachment busy (MON$STATE 1) while its program
// is idle: that cursor is no proof of life. With it open, a silent link is
// given up within the interval plus the question, and a long statement and
// a commit that runs its trigger (no statement then) are waited for.
TEST_F(RequestWatchTest, AnOpenCursorIsNoProofOfLife)
{
    constexpr int kInterval = 1;
    const QString db = company();
    createSlowCommitTrigger(db);
    // A few thousand active salespersons: more than the server sends at once.
    CompanyReads(db).sql("set term ^; execute block as declare i integer = 1000; begin while (i < 6000) do begin "
                         "insert into VENDEDORES (VEND_COD, VEND_NOMBRE, VEND_ESTADO) values (:i, "
                         "'Vendedor de la lista larga ' || :i, 'A'); i = i + 1; end end^ set term ;^ commit;");
    enum class Step { SilentRequest, LongStatement, LongCommit };
    struct Case {
        const char* name;
        Step step;
    } const cases[] = {
        {"a silent link is given up", Step::SilentRequest},
        {"a long statement is waited for", Step::LongStatement},
        {"a commit running its trigger is waited for", Step::LongCommit},
    };
    const auto monitor = chain(db, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RttProxy relay(TestEnv::server().host.toStdString(), TestEnv::server().port, std::chrono::milliseconds(1));
        const auto c = chain(db, kInterval, &relay);
        Chain list(c->connection.params().value("Database"), "SELECT * FROM VENDEDORES WHERE VEND_ESTADO = 'A'");
        list.query.setSqlConnection(&c->connection);
        list.query.params().clear();
        list.client.setPacketRecords(100);
        list.client.open();
        ASSERT_TRUE(list.query.active()) << "the list's cursor stays open";
        const qint64 id = c->connection.attachment().watch()->attachmentId();
        ASSERT_GT(id, 0) << "the attach learns the attachment's id";
        // What the server shows of it, idle: busy, and its cursor stalled
        // (a fresh snapshot of the monitoring tables each time). On a
        // loaded machine the server may still be filling the first packet
        // for a moment, the statement running: looked at again until it
        // has stalled, for at most two seconds.
        std::vector<Value> shown;
        QElapsedTimer looking;
        looking.start();
        do {
            FbTransaction fresh(monitor->connection.attachment(), true, FbTransaction::Mode::ReadOnly);
            shown = monitor->query.executeForOutputs(
                {}, {OutputKind::Integer, OutputKind::Integer},
                "execute block returns (busy integer, stalled integer) as begin "
                "busy = (select mon$state from mon$attachments where mon$attachment_id = " + QByteArray::number(id)
                    + "); stalled = (select count(*) from mon$statements where mon$state = 2 and mon$attachment_id = "
                    + QByteArray::number(id) + "); suspend; end",
                &fresh);
            fresh.commit();
            if (shown[1].toInt() < 1)
                std::this_thread::sleep_for(Ms(50));
        } while (shown[1].toInt() < 1 && looking.elapsed() < 2000);
        EXPECT_EQ(shown[0].toInt(), 1);
        EXPECT_GE(shown[1].toInt(), 1);
        RequestWatch* watch = c->connection.attachment().watch();
        QElapsedTimer answered;
        answered.start();
        const qint64 withinMs = (kInterval + 2) * 1000;
        const Deadline stuck(Ms(8000), [&] { relay.endSilenced(); });
        try {
            switch (k.step) {
            case Step::SilentRequest:
                relay.silenceAfterRoundTrip(relay.roundTrips());
                c->query.execute({}, "update FACTURAS set PTVT_ID = PTVT_ID where FACT_ID = 2");
                ADD_FAILURE() << "a request on a silent link was answered";
                break;
            case Step::LongStatement:
                c->query.execute({}, slowBlock(3));
                break;
            case Step::LongCommit: {
                FbTransaction unit(c->connection.attachment());
                writeForASlowCommit(*c, unit);
                unit.commit();
                break;
            }
            }
        } catch (const DatabaseError& e) {
            if (k.step != Step::SilentRequest)
                ADD_FAILURE() << "given up: " << e.message().toStdString();
            EXPECT_TRUE(e.connectionLost()) << e.message().toStdString();
        }
        if (k.step == Step::SilentRequest) {
            EXPECT_LT(answered.elapsed(), withinMs);
            EXPECT_TRUE(watch->abandoned());
        } else {
            EXPECT_GE(answered.elapsed(), 2500) << "not slower than the interval";
            EXPECT_FALSE(watch->abandoned());
        }
        list.client.close();
        relay.endSilenced();
    }
}

// The attachment is known by its id from the attach on, each reconnection
// included: after a link given up while the server still runs its
// request, the new connection's question asks about the new attachment,
// and the old one, working, is never taken for it.
TEST_F(RequestWatchTest, AfterAReconnectionTheQuestionAsksAboutTheNewAttachmentAlone)
{
    constexpr int kInterval = 1;
    const QString db = company();
    RttProxy relay(TestEnv::server().host.toStdString(), TestEnv::server().port, std::chrono::milliseconds(1));
    const auto c = chain(db, kInterval, &relay);
    const qint64 first = c->connection.attachment().watch()->attachmentId();
    EXPECT_EQ(first, currentConnection(*c));
    // Its slow statement's answer is lost: given up, while the server runs
    // it on for seconds.
    try {
        Later silence(Ms(300), [&] { relay.silenceNow(); });
        c->query.execute({}, slowBlock(8));
        ADD_FAILURE() << "a request on a silent link was answered";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.message().toStdString();
    }
    c->connection.setConnected(false);
    c->connection.setConnected(true);
    RequestWatch* watch = c->connection.attachment().watch();
    const qint64 second = watch->attachmentId();
    EXPECT_NE(second, first);
    EXPECT_EQ(second, currentConnection(*c));
    // The new link silent at a request: given up within the interval and
    // the question, though the old attachment still works.
    QElapsedTimer answered;
    answered.start();
    const Deadline stuck(Ms(7000), [&] { relay.endSilenced(); });
    silentRequestFailsAsLost(relay, *c);
    EXPECT_LT(answered.elapsed(), (kInterval + 2) * 1000);
    EXPECT_TRUE(watch->abandoned());
    relay.endSilenced();
}

// The watch gives up the very call it asked about, on that call's own
// socket: while a request waits on a silent link, another thread's calls
// that only read what the client holds (a status of the same watch) do not
// hide it from the watch, and descriptors made at the moment the link is
// given up (a pipe taking the number of a closed socket) do not keep the
// call waiting on one that never wakes.
TEST_F(RequestWatchTest, SilentRequestIsGivenUpWhateverElseRuns)
{
    constexpr int kInterval = 1;
    enum class Meanwhile { LocalCalls, NewDescriptors };
    struct Case {
        const char* name;
        Meanwhile meanwhile;
        int repeats;
    } const cases[] = {
        {"local calls of the same watch on another thread", Meanwhile::LocalCalls, 1},
        {"descriptors made all along", Meanwhile::NewDescriptors, 8},
    };
    const QString db = company();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (int repeat = 0; repeat < k.repeats; ++repeat) {
            RttProxy relay(TestEnv::server().host.toStdString(), TestEnv::server().port,
                           std::chrono::milliseconds(1));
            const auto c = chain(db, kInterval, &relay);
            RequestWatch* watch = c->connection.attachment().watch();
            std::atomic<bool> done{false};
            std::thread meanwhile([&] {
                while (!done.load()) {
                    if (k.meanwhile == Meanwhile::LocalCalls) {
                        FbStatus status(watch);
                        Firebird::IXpbBuilder* builder =
                            FbClient::util()->getXpbBuilder(&status, Firebird::IXpbBuilder::TPB, nullptr, 0);
                        builder->dispose();
                        std::this_thread::sleep_for(Ms(5));
                    } else {
                        int ends[2];
                        if (::pipe(ends) == 0) {
                            std::this_thread::sleep_for(std::chrono::microseconds(200));
                            ::close(ends[0]);
                            ::close(ends[1]);
                        }
                    }
                }
            });
            const auto stopMeanwhile = qScopeGuard([&] {
                done = true;
                meanwhile.join();
            });
            QElapsedTimer answered;
            answered.start();
            // Should the watch never give up, closing the silenced link
            // ends the wait (with the client's own error) well past the
            // bound.
            const Deadline stuck(Ms((kInterval + 5) * 1000), [&] { relay.endSilenced(); });
            silentRequestFailsAsLost(relay, *c);
            EXPECT_TRUE(watch->abandoned());
            EXPECT_LT(answered.elapsed(), (kInterval + 3) * 1000);
            relay.endSilenced();
        }
    }
}

// A call given up says first how long it waited with no answer, and
// whether the server could be asked about it: a server that refuses the
// question (the login's password changed since it connected) was reached,
// and did not say the connection was idle.
TEST_F(RequestWatchTest, GivenUpCallSaysWhatTheServerSaid)
{
    constexpr int kInterval = 1;
    const QString db = company();
    TestEnv::isql(db, QStringLiteral("create or alter user VIGILADO password 'primera'; commit;"));
    const auto dropUser = qScopeGuard([&] { TestEnv::isql(db, QStringLiteral("drop user VIGILADO; commit;")); });
    RttProxy relay(TestEnv::server().host.toStdString(), TestEnv::server().port, std::chrono::milliseconds(1));
    QString entry = db;
    entry.replace(TestEnv::server().hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
    Chain c(entry, "select 1 from rdb$database", QStringLiteral("primera"));
    c.connection.params().setValue("User_Name", QStringLiteral("VIGILADO"));
    c.connection.params().setValue("RequestTimeout", QString::number(kInterval));
    c.connection.setConnected(true);
    TestEnv::isql(db, QStringLiteral("alter user VIGILADO password 'segunda'; commit;"));
    QElapsedTimer answered;
    answered.start();
    const Deadline stuck(Ms((kInterval + 5) * 1000), [&] { relay.endSilenced(); });
    try {
        relay.silenceAfterRoundTrip(relay.roundTrips());
        c.query.executeForInteger({}, "select 1 from rdb$database");
        ADD_FAILURE() << "a request on a silent link was answered";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.connectionLost()) << e.message().toStdString();
        const QString message = e.message();
        const qint64 waited = answered.elapsed() / 1000;
        const QString said = QStringLiteral(
            "La petición llevaba %1 segundos sin respuesta y no se pudo preguntar al servidor si seguía trabajando "
            "en ella: se abandonó la conexión. El servidor respondió: Your user name and password are not "
            "defined. Ask your database administrator to set up a Firebird login.\n");
        EXPECT_TRUE(message.startsWith(said.arg(kInterval)) || message.startsWith(said.arg(waited)))
            << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("no respondió"))) << message.toStdString();
    }
    EXPECT_LT(answered.elapsed(), (kInterval + 3) * 1000);
    relay.endSilenced();
}

// The question is pinned to when the watched attachment began, once it has
// seen it: an id that a restarted server hands out again is a stranger's.
// A new id starts a new pin.
TEST_F(RequestWatchTest, QuestionIsPinnedToWhenTheAttachmentBegan)
{
    struct Asked {
        long long id;
        std::string since;
    };
    struct Recording : RequestWatch::Question {
        explicit Recording(std::mutex& m, std::vector<Asked>& a) : mutex(m), asked(a) {}
        RequestWatch::Sight look(long long attachmentId, const std::string& since) override
        {
            const std::lock_guard lock(mutex);
            asked.push_back({attachmentId, since});
            RequestWatch::Sight sight;
            sight.found = true;
            sight.active = true;
            sight.since = "began " + std::to_string(attachmentId);
            return sight;
        }
        std::mutex& mutex;
        std::vector<Asked>& asked;
    };
    std::mutex mutex;
    std::vector<Asked> asked;
    const auto c = chain(company(), 1);
    RequestWatch watch(Ms(300), true, [&] { return std::make_unique<Recording>(mutex, asked); });
    watch.setAttachmentId(42);
    watch.watch(c->connection.attachment().get());
    // A call that the server, asked, says is working, past two questions.
    watch.run([] { std::this_thread::sleep_for(Ms(1000)); });
    watch.setAttachmentId(43);
    watch.run([] { std::this_thread::sleep_for(Ms(1000)); });
    watch.stop();
    const std::lock_guard lock(mutex);
    std::string seen;
    for (const Asked& a : asked)
        seen += std::to_string(a.id) + "@" + a.since + ";";
    ASSERT_GE(asked.size(), 4u) << seen;
    EXPECT_EQ(seen.find("42@;"), 0u) << seen;
    EXPECT_NE(seen.find("42@began 42;"), std::string::npos) << seen;
    EXPECT_NE(seen.find("43@;43@began 43;"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("43@began 42"), std::string::npos) << seen;
}

// stop() does not wait for a question under way past its bound: the
// question's own attach has gone silent and would hold it for its connect
// timeout, with the window not painted.
TEST_F(RequestWatchTest, StopDoesNotWaitForTheQuestionPastItsBound)
{
    constexpr int kInterval = 1;
    constexpr int kConnectTimeout = 30;
    const QString db = company();
    RttProxy relay(TestEnv::server().host.toStdString(), TestEnv::server().port, std::chrono::milliseconds(1));
    const auto c = chain(db, kInterval, &relay);
    c->connection.params().setValue("ConnectTimeout", QString::number(kConnectTimeout));
    c->connection.setConnected(false);
    c->connection.setConnected(true);
    RequestWatch* watch = c->connection.attachment().watch();
    // The silenced links end with the relay's close, whatever happens.
    const Deadline stuck(Ms(20000), [&] { relay.endSilenced(); });
    std::thread request([&] {
        try {
            c->query.execute({}, slowBlock(10));
        } catch (const DatabaseError&) {
            // its link closed under it, below
        }
    });
    // The question's attach is the next round trip: it goes silent with the
    // slow request's link, past the interval.
    {
        Later silence(Ms(500), [&] { relay.silenceAfterRoundTrip(relay.roundTrips()); });
    }
    std::this_thread::sleep_for(Ms(kInterval * 1000 + 1000));
    QElapsedTimer stopping;
    stopping.start();
    watch->stop();
    const qint64 stopped = stopping.elapsed();
    EXPECT_GE(relay.silences(), 1);
    EXPECT_LT(stopped, RequestWatch::kStopBound.count() + 250);
    EXPECT_FALSE(watch->abandoned()); // nothing ended after stop()
    relay.endSilenced();
    request.join();
}

// The embedded engine has no link: a request slower than the interval is
// waited for.
TEST_F(RequestWatchTest, EmbeddedRequestIsNeverGivenUp)
{
    const QString db = company(Charset::Win1252, false);
    const auto c = chain(db, 1);
    QElapsedTimer answered;
    answered.start();
    EXPECT_NO_THROW(c->query.execute({}, slowBlock(3)));
    EXPECT_GE(answered.elapsed(), 2500);
    EXPECT_FALSE(c->connection.attachment().watch()->abandoned());
    EXPECT_NO_THROW(c->query.execute({}, "update FACTURAS set PTVT_ID = PTVT_ID where FACT_ID = 2"));
}

// The operator gives up a long wait: the request fails with the server's
// cancel, not a lost connection, and the attachment answers the next one.
// From another thread, and from what the waiting hook runs while the call
// waits on the calls' thread (the request the window waits on), but only
// inside a MayCancel scope: outside one (the trigger's switches) the wait
// is never given up.
std::atomic<bool> hookCancelled{false};
std::atomic<bool> hookSawWorking{false};

TEST_F(RequestWatchTest, CancelledRequestFailsAndTheAttachmentStaysUsable)
{
    const QString db = company();
    enum class From { AnotherThread, TheHook, TheHookOutsideMayCancel };
    for (const From from : {From::AnotherThread, From::TheHook, From::TheHookOutsideMayCancel}) {
        SCOPED_TRACE(from == From::AnotherThread ? "from another thread"
                         : from == From::TheHook  ? "from the waiting hook"
                                                  : "from the waiting hook, outside a MayCancel scope");
        const auto c = chain(db, 1);
        RequestWatch* watch = c->connection.attachment().watch();
        hookCancelled = false;
        hookSawWorking = false;
        std::unique_ptr<Later> cancel;
        Waits* const waits = &c->waits;
        std::optional<Waits::MayCancel> mayCancel;
        if (from != From::AnotherThread) {
            if (from == From::TheHook)
                mayCancel.emplace(waits);
            waits->setWaitingHook([waits] {
                const WaitProgress p = waits->progress();
                if (p.serverWorking && !hookCancelled.exchange(true)) {
                    hookSawWorking = p.waited >= Ms(1000);
                    waits->cancelWaitingRequest();
                }
            });
        } else {
            cancel = std::make_unique<Later>(Ms(700), [watch] { watch->cancelRequest(); });
        }
        const auto unhook = qScopeGuard([waits] { waits->setWaitingHook({}); });
        QElapsedTimer answered;
        answered.start();
        if (from == From::TheHookOutsideMayCancel) {
            EXPECT_NO_THROW(c->query.execute({}, slowBlock(3)));
            EXPECT_GE(answered.elapsed(), 2500);
            EXPECT_TRUE(hookSawWorking);
            continue;
        }
        try {
            c->query.execute({}, slowBlock(6));
            ADD_FAILURE() << "the cancelled request ran to its end";
        } catch (const DatabaseError& e) {
            EXPECT_FALSE(e.connectionLost()) << e.message().toStdString();
            EXPECT_NE(std::find(e.codes().begin(), e.codes().end(), isc_cancelled), e.codes().end())
                << e.message().toStdString();
        }
        EXPECT_LT(answered.elapsed(), 3500);
        if (from == From::TheHook) {
            EXPECT_TRUE(hookSawWorking);
        }
        cancel.reset();
        EXPECT_NO_THROW(c->query.execute({}, "update FACTURAS set PTVT_ID = PTVT_ID where FACT_ID = 2"));
        watch->cancelRequest(); // none under way: the next request is not touched
        EXPECT_NO_THROW(c->query.execute({}, "update FACTURAS set PTVT_ID = PTVT_ID where FACT_ID = 2"));
    }
}

// The client library's shutdown at exit waits for every thread inside it:
// one still waiting on a silent link (as a worker left behind by a
// given-up attach does) would hold the exit with no end. Past the bound
// the overrun ends the process; with no such thread, the shutdown returns
// and the overrun never runs. Each case in a process of its own, which
// the shutdown ends.
TEST_F(DataLayerTest, ExitIsBoundedWhileAThreadStaysInsideTheClientLibrary)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString db = company();
    struct Case {
        const char* name;
        bool threadInside;
        int exitCode;
        const char* said;
    } const cases[] = {
        {"an attach waiting on a silent link", true, 7, "bound passed"},
        {"no thread inside", false, 0, "returned"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EXIT(
            {
                RttProxy relay(TestEnv::server().host.toStdString(), TestEnv::server().port);
                relay.silenceAfterRoundTrip(0);
                QString entry = db;
                entry.replace(TestEnv::server().hostAndPort(), QStringLiteral("localhost/%1").arg(relay.port()));
                const QByteArray path = entry.toUtf8();
                if (k.threadInside) {
                    std::thread([path] {
                        FbStatus status(FbStatus::Context::Connect);
                        try {
                            FbClient::provider()->attachDatabase(&status, path.constData(), 0, nullptr);
                        } catch (...) {
                        }
                    }).detach();
                    while (relay.silences() == 0)
                        std::this_thread::sleep_for(Ms(10));
                }
                QElapsedTimer shutting;
                shutting.start();
                FbClient::shutdown(Ms(1000), [] {
                    std::fprintf(stderr, "bound passed\n");
                    std::_Exit(7);
                });
                std::fprintf(stderr, "returned\n");
                std::_Exit(shutting.elapsed() < 1000 ? 0 : 1);
            },
            testing::ExitedWithCode(k.exitCode), k.said);
    }
}

} // namespace
