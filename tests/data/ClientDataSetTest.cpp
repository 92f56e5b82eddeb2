#include <ClientDataSet.h>
#include <DatabaseError.h>
#include <Field.h>

#include <QLocale>

#include <gtest/gtest.h>

namespace {

struct Counts {
    int state = 0;
    int data = 0;
};

TEST(ClientDataSet, HeldNotificationsComeOnceAtTheLastEnable)
{
    ClientDataSet ds;
    Counts n;
    QObject::connect(&ds, &ClientDataSet::stateChanged, [&] { ++n.state; });
    QObject::connect(&ds, &ClientDataSet::dataChanged, [&] { ++n.data; });

    ds.disableControls();
    ds.disableControls(); // nested
    ds.openInMemory({{"ID", FieldType::Integer}}, {{Value::integer(1)}, {Value::integer(2)}});
    ds.edit();
    ds.fieldByName("ID").setAsInteger(5);
    ds.enableControls();
    EXPECT_EQ(n.state, 0);
    EXPECT_EQ(n.data, 0);
    ds.enableControls();
    EXPECT_EQ(n.state, 1);
    EXPECT_EQ(n.data, 1);
    EXPECT_EQ(ds.state(), DataSetState::Edit);

    ds.enableControls(); // one too many changes nothing
    ds.cancel();
    EXPECT_EQ(n.state, 2);
    EXPECT_EQ(n.data, 2);
}

TEST(ClientDataSet, NothingHeldMeansNothingSent)
{
    ClientDataSet ds;
    Counts n;
    QObject::connect(&ds, &ClientDataSet::stateChanged, [&] { ++n.state; });
    QObject::connect(&ds, &ClientDataSet::dataChanged, [&] { ++n.data; });
    ds.disableControls();
    ds.enableControls();
    EXPECT_EQ(n.state + n.data, 0);
}

TEST(ClientDataSet, PostingOutsideEditIsRefusedWithoutTheHook)
{
    ClientDataSet ds;
    bool hooked = false;
    ds.setOnPostError([&](ClientDataSet&, const DatabaseError&, DataAction&) { hooked = true; });
    ds.openInMemory({{"ID", FieldType::Integer}}, {{Value::integer(1)}});
    EXPECT_THROW(ds.post(), DatabaseError);
    EXPECT_FALSE(hooked);
}

// A column of another kind than its persistent field is carried as it is,
// unless the program writes that field: then opening names the column.
TEST(ClientDataSet, OnlyAWrittenFieldNeedsItsOwnKind)
{
    ClientDataSet ds;
    ds.setObjectName("CFactura");
    Field& shown = ds.addField("FACT_COMIPORC", FieldType::Numeric);
    Field& written = ds.addField("FACT_VENCE", FieldType::Date);
    written.setTypeFixed(true);
    const Row row{Value::floating(0.5), Value::date(QDate(2011, 3, 5))};
    ds.openInMemory({{"FACT_COMIPORC", FieldType::Float}, {"FACT_VENCE", FieldType::Date}}, {row});
    EXPECT_EQ(shown.dataType(), FieldType::Float);
    EXPECT_EQ(shown.asString(), QStringLiteral("0.5"));
    ds.close();
    try {
        ds.openInMemory({{"FACT_COMIPORC", FieldType::Numeric}, {"FACT_VENCE", FieldType::Timestamp}}, {});
        FAIL() << "opened with a timestamp where a date is written";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("La columna FACT_VENCE guarda una fecha con hora, y este programa "
                                              "necesita ahí una fecha."));
    }
}

// In a dialect-1 database the due date is a TIMESTAMP the database calls a
// date: the written field takes it, shows its day, and a day put in it
// keeps the time of day stored (midnight where there was none), whether it
// comes as a value or as typed text.
TEST(ClientDataSet, ADialectOneDateKeepsItsTimeOfDay)
{
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    constexpr quint32 kHalfPastTwo = (14 * 3600 + 30 * 60 + 15) * 10000 + 1234;
    const QDate april(2011, 4, 1);
    struct Case {
        const char* what;
        Value stored;
        bool typed;
        Value written;
    } const cases[] = {
        {"time kept", Value::timestamp(QDate(2011, 3, 5), kHalfPastTwo), false,
         Value::timestamp(april, kHalfPastTwo)},
        {"time kept, typed", Value::timestamp(QDate(2011, 3, 5), kHalfPastTwo), true,
         Value::timestamp(april, kHalfPastTwo)},
        {"empty before", Value(), false, Value::timestamp(april, 0)},
        {"empty before, typed", Value(), true, Value::timestamp(april, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClientDataSet ds;
        Field& due = ds.addField("FACT_VENCE", FieldType::Date);
        due.setTypeFixed(true);
        FieldDef column{"FACT_VENCE", FieldType::Timestamp};
        column.legacyDate = true;
        ds.openInMemory({column}, {{c.stored}});
        EXPECT_EQ(due.dataType(), FieldType::Date);
        EXPECT_EQ(due.asString(), c.stored.isNull() ? QString() : QStringLiteral("5/3/2011"));
        ds.edit();
        if (c.typed)
            due.setAsString(QStringLiteral("01/04/2011"));
        else
            due.setAsDate(april);
        EXPECT_EQ(due.value(), c.written);
        EXPECT_EQ(due.asString(), QStringLiteral("1/4/2011"));
        due.clear();
        EXPECT_TRUE(due.isNull());
    }
    QLocale::setDefault(QLocale::c());
}

// One value reads one way to be edited (a CHAR column's blanks kept, so the
// text set again is the same bytes), another in a control (numbers in their
// display format) and another in a lookup list (the padding gone too).
TEST(Field, TextFollowsItsUse)
{
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    ClientDataSet ds;
    ds.openInMemory({{"NOMBRE", FieldType::FixedString, 6}, {"MONTO", FieldType::Numeric, 0, 2}},
                    {{Value::text("Pe\xf1" "a  "), Value::numeric(1234567, 2)}});
    Field& name = ds.fieldByName("NOMBRE");
    Field& amount = ds.fieldByName("MONTO");
    amount.setDisplayFormat(QStringLiteral("#,###.00"));
    struct Case {
        Field::TextUse use;
        const char* name;
        const char* amount;
    } const cases[] = {
        {Field::TextUse::Edit, "Peña  ", "12345,67"},
        {Field::TextUse::Shown, "Peña  ", "12.345,67"},
        {Field::TextUse::List, "Peña", "12.345,67"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.use));
        EXPECT_EQ(name.asText(name.value(), c.use), QString::fromUtf8(c.name));
        EXPECT_EQ(amount.asText(amount.value(), c.use), QString::fromUtf8(c.amount));
        EXPECT_EQ(name.asText(Value(), c.use), QString());
    }
    EXPECT_EQ(name.asString(), QStringLiteral("Peña  "));
    EXPECT_EQ(amount.displayText(), QStringLiteral("12.345,67"));
    // Set again as it reads, the text is no change at all.
    ds.edit();
    name.setAsString(name.asString());
    EXPECT_EQ(name.value(), Value::text("Pe\xf1" "a  "));
    QLocale::setDefault(QLocale::c());
}

} // namespace
