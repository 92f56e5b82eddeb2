#include <ClientDataSet.h>
#include <DatabaseError.h>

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

} // namespace
