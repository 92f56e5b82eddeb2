// Firebird's own sample database `employee`, built at test time from the
// script that package firebird3.0-examples ships: domains, TIMESTAMP, DOUBLE
// PRECISION, FLOAT, text blobs, arrays, computed columns and triggers. Every
// table is read whole through the dataset layer and, where a column can be
// written, one value of one row is changed through the provider.
#include <ClientDataSet.h>
#include <DataSetProvider.h>
#include <SqlConnection.h>
#include <SqlQuery.h>
#include <TestEnv.h>
#include <UpdateError.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char* const kScript = "/usr/share/doc/firebird3.0-common-doc/examples/employee.sql.gz";

// Runs gzip -dc and returns what it wrote to standard output. If gzip cannot start, the result is
// empty, and buildEmployee then finds no create statement in it and gives up.
QByteArray gunzip(const char* path)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), QString::fromLatin1(path)});
    gzip.waitForFinished(60000);
    return gzip.readAllStandardOutput();
}

// The sample built with the embedded engine; its path, or empty.
QString buildEmployee(const QString& dir)
{
    QByteArray script = gunzip(kScript);
    const QString path = dir + QStringLiteral("/employee.fdb");
    // The script names its database by a relative path. Swapping in the full path makes the file
    // land in the test's temporary directory instead of the working directory.
    const qsizetype at = script.indexOf("create database 'employee.fdb';");
    if (at < 0)
        return {};
    // The length passed here is that of the searched statement, so the two literals must stay
    // identical or the replacement would cut the script in the wrong place.
    script.replace(at, qstrlen("create database 'employee.fdb';"),
                   "create database '" + QFile::encodeName(path) + "';");
    QProcess isql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    isql.setProcessEnvironment(env);
    // With -b isql stops at the first failing statement, so an error in the script shows in the
    // exit code instead of leaving a half-built database.
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b")});
    isql.write(script);
    // Ends isql's standard input. Without it isql would go on waiting for statements until the
    // timeout below.
    isql.closeWriteChannel();
    if (!isql.waitForFinished(120000) || isql.exitCode() != 0) {
        ADD_FAILURE() << isql.readAllStandardError().toStdString();
        return {};
    }
    return path;
}

// The whole chain for one database: connection, query, provider and client, wired once and reused
// for each table. The client names its provider by the object name set on it, and both have the
// same owner, so the two "PTabla" strings must agree.
struct Sample {
    explicit Sample(const QString& database)
    {
        connection.params() = ConnectionParams({"Database=" + database, "User_Name=SYSDBA", "Password=x",
                                                "SQLDialect=3", "WaitOnLocks=True"});
        connection.setConnected(true);
        query.setSqlConnection(&connection);
        provider.setObjectName("PTabla");
        provider.setDataSet(&query);
        client.setObjectName("CTabla");
        client.setProviderName("PTabla");
        // Keeps the message of a refused update for the test to look at, and aborts. The handler
        // captures this, so a Sample must not be copied or moved.
        provider.setOnUpdateError([this](DataSetProvider*, ClientDataSet&, const UpdateError& e, UpdateKind,
                                         ResolverResponse& r) {
            lastError = e.message();
            r = ResolverResponse::Abort;
        });
    }
    // A direct query's rows, not through the provider.
    std::vector<Row> direct(const QByteArray& sql, const Params& params = {})
    {
        // Uses a query of its own, so the SQL and rows of the shared query behind the client are
        // left alone. Callers count and compare the full result, hence the fetch without a limit.
        SqlQuery q;
        q.setSqlConnection(&connection);
        q.setSql(sql);
        q.open(params);
        return q.fetch(-1);
    }
    // Closes before changing the SQL, then reads the table afresh. This also drops an edit that an
    // earlier refused update left in the client.
    void openTable(const QByteArray& table)
    {
        client.close();
        query.setSql("SELECT * FROM " + table);
        client.open();
    }
    // Declared first and so destroyed last: a QObject deletes the children it still has, and these
    // are members, not heap objects.
    QObject owner;
    SqlConnection connection{&owner};
    SqlQuery query{&owner};
    DataSetProvider provider{&owner};
    ClientDataSet client{&owner};
    QString lastError;
};

// Another value of the same kind, or NULL when the test leaves the column be.
Value another(const FieldDef& def, const Value& v)
{
    if (v.isNull())
        return {};
    switch (def.type) {
    case FieldType::Integer: return Value::integer(v.toInt64() == 0 ? 1 : v.toInt64() - 1);
    // Works on the scaled integer and keeps the scale: 12.50 is 1250 at scale 2 and becomes 1249,
    // or 12.49. Zero goes to 1, the smallest step.
    case FieldType::Numeric: return Value::numeric(v.scaled() == 0 ? 1 : v.scaled() - 1, v.scale());
    // Halving changes only the exponent of an ordinary value, so what was read from a
    // single-precision column still fits one exactly.
    case FieldType::Float: return Value::floating(v.toDouble() == 0 ? 1 : v.toDouble() / 2);
    case FieldType::Date: return Value::date(v.toDate().addDays(1));
    case FieldType::Timestamp: return Value::timestamp(v.toDate().addDays(1), v.ticks());
    // The modulo turns the last tick of the day into midnight instead of a time out of range.
    case FieldType::Time: return Value::time((v.ticks() + 1) % Value::kTicksPerDay);
    case FieldType::Boolean: return Value::boolean(!v.toBool());
    case FieldType::String:
    case FieldType::FixedString: {
        QByteArray b = v.bytes();
        if (b.isEmpty())
            return Value::text("A");
        // Replaces one byte and keeps the length, so the new text takes no more room than the old.
        b[0] = b[0] == 'A' ? 'B' : 'A';
        return Value::text(b);
    }
    // Types not listed come back null, which the test reads as a column to leave alone.
    default: return {};
    }
}

Params named(const QByteArray& table)
{
    Params p;
    p.add(Param(QStringLiteral("T"), FieldType::String, Value::typed(QString::fromLatin1(table))));
    return p;
}

TEST(EmployeeSample, EveryTableReadsWholeAndOneChangedValueTouchesOneRow)
{
    TestEnv::isolateEmbeddedEngine();
    ASSERT_TRUE(QFile::exists(kScript)) << "package firebird3.0-examples is not installed";
    QTemporaryDir dir;
    const QString db = buildEmployee(dir.path());
    ASSERT_FALSE(db.isEmpty());
    Sample s(db);

    std::vector<QByteArray> tables;
    // A relation with rdb$view_blr is a view and is left out. The trim removes the padding of the
    // catalogue's CHAR names, which are pasted into SQL and compared below.
    for (const Row& r : s.direct("select trim(rdb$relation_name) from rdb$relations where rdb$system_flag = 0 "
                                 "and rdb$view_blr is null order by 1"))
        tables.push_back(r[0].bytes());
    ASSERT_GE(tables.size(), 10u);

    int written = 0;
    for (const QByteArray& table : tables) {
        SCOPED_TRACE(table.toStdString());
        s.openTable(table);
        const std::vector<Row> count = s.direct("select count(*) from " + table);
        ASSERT_EQ(s.client.recordCount(), count[0][0].toInt()) << "read whole";
        if (s.client.isEmpty())
            continue;
        const std::vector<FieldDef> defs = s.client.fieldDefs();
        std::vector<Row> before;
        // Copies the rows before anything is changed. The columns follow the order of fields(),
        // the same index that defs and the edit below use.
        for (int r = 0; r < s.client.recordCount(); ++r) {
            Row row;
            for (const auto& f : s.client.fields())
                row.push_back(s.client.rowValue(r, *f));
            before.push_back(std::move(row));
        }

        // Columns that are stored, and no key's.
        std::vector<QByteArray> writable;
        // Foreign key columns stay in the list: if a new value breaks a reference, the server
        // refuses it and the loop moves on to the next column.
        for (const Row& r : s.direct(
                 "select trim(rf.rdb$field_name) from rdb$relation_fields rf join rdb$fields f "
                 "on f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name = :T "
                 "and f.rdb$computed_blr is null and rf.rdb$field_name not in (select s.rdb$field_name "
                 "from rdb$relation_constraints c join rdb$index_segments s on s.rdb$index_name = c.rdb$index_name "
                 "where c.rdb$relation_name = :T and c.rdb$constraint_type in ('PRIMARY KEY', 'UNIQUE'))",
                 named(table)))
            writable.push_back(r[0].bytes());

        // The first column whose change the table's own rules accept.
        int changedColumn = -1;
        for (std::size_t i = 0; i < defs.size() && changedColumn < 0; ++i) {
            if (std::find(writable.begin(), writable.end(), defs[i].name) == writable.end())
                continue;
            const Value to = another(defs[i], before[0][i]);
            if (to.isNull())
                continue;
            // Reopening puts the client back on the first row with its stored values, the row that
            // before[0] describes.
            s.openTable(table);
            s.client.edit();
            s.client.fields()[i]->setValue(to);
            s.client.post();
            s.lastError.clear();
            // A zero result means the change was accepted and ends the loop. A refusal by the
            // table's rules is allowed, but "Record not found" is not: it would mean the update
            // failed to locate its own row.
            if (s.client.applyUpdates(0) == 0)
                changedColumn = static_cast<int>(i);
            else
                EXPECT_FALSE(s.lastError.startsWith("Record not found")) << defs[i].name.toStdString();
        }
        // Works out apart from the loop whether there was anything to try, so a table with
        // candidates but no accepted change fails, while one with none is passed over.
        bool candidates = false;
        for (std::size_t i = 0; i < defs.size(); ++i)
            candidates = candidates || (std::find(writable.begin(), writable.end(), defs[i].name) != writable.end()
                                        && !another(defs[i], before[0][i]).isNull());
        EXPECT_EQ(changedColumn >= 0, candidates) << "a writable column took a new value";
        if (changedColumn < 0)
            continue;
        ++written;

        // Exactly one row differs, and only in that column (a trigger may
        // have set others of the same row).
        std::vector<Row> after = s.direct("SELECT * FROM " + table);
        ASSERT_EQ(after.size(), before.size());
        int unmatched = 0;
        // Each old row strikes out one equal new row, so order does not matter and duplicates pair
        // off one to one. A single changed row leaves one old row unmatched and one new row over.
        for (const Row& old : before) {
            const auto same = std::find(after.begin(), after.end(), old);
            if (same == after.end())
                ++unmatched;
            else
                after.erase(same);
        }
        EXPECT_EQ(unmatched, 1);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after[0][changedColumn], another(defs[changedColumn], before[0][changedColumn]))
            << defs[changedColumn].name.toStdString();
    }
    EXPECT_EQ(written, 9) << "tables with a value written: all but EMPLOYEE_PROJECT, whose columns are its key";
}

} // namespace
