#include <ClientDataSet.h>
#include <DatabaseError.h>
#include <Field.h>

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

} // namespace
