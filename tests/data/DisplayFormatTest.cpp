/*
 * Checks how dates and numbers become display text and back under a Spanish default locale, and
 * how scaled numerics print as SQL text. The fixture sets QLocale's process-wide default before
 * each formatting test and resets it afterwards, so the expected separators and day-month order do
 * not depend on the machine. The last test needs no fixture and expects a decimal point.
 */
#include <DisplayFormat.h>
#include <Value.h>

#include <QLocale>

#include <gtest/gtest.h>

namespace {

class SpanishLocale : public testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(SpanishLocale, DatesAlwaysShowFourDigitYears)
{
    EXPECT_EQ(DisplayFormat::date(QDate(2011, 3, 5)), QStringLiteral("5/3/2011"));
    EXPECT_EQ(DisplayFormat::date(QDate()), QString());
}

TEST_F(SpanishLocale, ParsingDates)
{
    struct Case {
        const char* text;
        QDate expected;
    } const cases[] = {
        {"5/3/2011", QDate(2011, 3, 5)},
        {"05/03/2011", QDate(2011, 3, 5)},
        {"5/3/11", QDate(2011, 3, 5)},   // two digits: this century, never 1911
        {"31/12/99", QDate(2099, 12, 31)},
        {"31/2/2011", QDate()},           // no such day
        {"abc", QDate()},
        {"", QDate()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayFormat::parseDate(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST_F(SpanishLocale, NumbersFollowTheMask)
{
    // The mask is written with a comma for thousands and a point for decimals, yet the output
    // takes the locale's signs. The value 10 at scale 2 is 0.10: the mask drops its leading zero,
    // the empty mask keeps it.
    struct Case {
        Value value;
        const char* mask;
        const char* expected;
    } const cases[] = {
        {Value::numeric(1234567890123, 2), "#,###.00", "12.345.678.901,23"},
        {Value::numeric(10, 2), "#,###.00", ",10"},
        {Value::numeric(-250050, 2), "#,###.00", "-2.500,50"},
        {Value::numeric(10, 2), "", "0,10"},
        {Value(), "#,###.00", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayFormat::number(c.value, QString::fromLatin1(c.mask)).toStdString(), c.expected);
}

} // namespace

TEST(Value, NumericTextIsExact)
{
    EXPECT_EQ(Value::numeric(1234567890123, 2).toSqlText(), QByteArray("12345678901.23"));
    EXPECT_EQ(Value::numeric(10, 2).toSqlText(), QByteArray("0.10"));
    // The integer part of -0.05 is zero, so the sign has to be written separately from it.
    EXPECT_EQ(Value::numeric(-5, 2).toSqlText(), QByteArray("-0.05"));
    // This minimum has no positive counterpart in qint64, so negating it before formatting would
    // overflow.
    EXPECT_EQ(Value::numeric(std::numeric_limits<qint64>::min(), 2).toSqlText(),
              QByteArray("-92233720368547758.08"));
}
