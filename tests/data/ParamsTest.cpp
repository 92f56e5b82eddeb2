#include <DatabaseError.h>
#include <Params.h>

#include <gtest/gtest.h>

// A list of every length, short and long:
// each name is found whatever its case, once; adding a name again replaces
// its value in place; an unknown name is no parameter.
TEST(Params, EveryNameIsFoundWithoutCaseAtEveryLength)
{
    for (const int count : {1, 7, 8, 9, 100}) {
        SCOPED_TRACE(count);
        Params params;
        for (int i = 0; i < count; ++i)
            params.add(Param(QStringLiteral("Pref%1").arg(i), FieldType::Integer, Value::integer(i)));
        ASSERT_EQ(params.size(), std::size_t(count));
        for (int i = 0; i < count; ++i) {
            const Param* lower = params.find(QStringLiteral("pref%1").arg(i));
            ASSERT_NE(lower, nullptr) << i;
            EXPECT_EQ(lower->value(), Value::integer(i));
            EXPECT_EQ(&params.paramByName(QStringLiteral("PREF%1").arg(i)), lower);
        }
        EXPECT_EQ(params.find(QStringLiteral("pref%1").arg(count)), nullptr);
        EXPECT_THROW(params.paramByName(QStringLiteral("Otro")), DatabaseError);

        params.add(Param(QStringLiteral("PREF0"), FieldType::Integer, Value::integer(-1)));
        EXPECT_EQ(params.size(), std::size_t(count));
        EXPECT_EQ(params.begin()->value(), Value::integer(-1));
        EXPECT_EQ(params.paramByName(QStringLiteral("pref0")).value(), Value::integer(-1));

        params.clear();
        EXPECT_TRUE(params.isEmpty());
        EXPECT_EQ(params.find(QStringLiteral("pref0")), nullptr);
        params.add(Param(QStringLiteral("Nuevo"), FieldType::Integer));
        EXPECT_NE(params.find(QStringLiteral("NUEVO")), nullptr);
    }
}
