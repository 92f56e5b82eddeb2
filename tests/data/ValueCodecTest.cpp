// Values in a column's own message form and back: every type, its extremes,
// fractions of seconds, negative scaled numbers, empty and padded text, and
// typed text meeting columns of each character set.
#include <CharacterSet.h>
#include <DatabaseError.h>
#include <TextDoesNotFit.h>
#include <ValueCodec.h>

#include <ibase.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <vector>

namespace {

using CS = CharacterSet;

// Takes the arguments in order of how often cases need them and rearranges them for ColumnFormat.
// Scale follows Firebird's sign: -2 means two decimals, whereas Value::numeric takes a positive 2.
ColumnFormat fmt(unsigned type, unsigned length, int scale = 0, unsigned charSet = 0, int subType = 0)
{
    return {type, subType, scale, length, charSet};
}

const QDate kDay0(1858, 11, 17); // Firebird's day 0

// RoundTrip encodes, decodes and encodes again; Bytes compares the encoded form with given bytes;
// DoesNotFit wants TextDoesNotFit; Refused wants a DatabaseError that names the column and is not
// TextDoesNotFit.
enum class Expect { RoundTrip, Bytes, DoesNotFit, Refused };

struct Case {
    const char* name;
    ColumnFormat format;
    Value value;
    Expect expect = Expect::RoundTrip;
    QByteArray bytes = {}; // the value's place in the message, for Expect::Bytes
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Lowest byte first. The cast to unsigned comes before the shift, so a negative number gives its
// two's complement bytes: 258 in two bytes is 02 01, and -5 in eight is FB followed by seven FF.
QByteArray le(qint64 v, int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = static_cast<char>((static_cast<quint64>(v) >> (8 * i)) & 0xFF);
    return b;
}

// A VARCHAR's message form is a two-byte length and then the text: "ab" is 02 00 61 62.
QByteArray varying(const QByteArray& bytes) { return le(bytes.size(), 2) + bytes; }

// Numbers move to the column's scale only when nothing is lost: -3 into two decimals is stored as
// -300, and 1.5 (15 at scale 1) as 150, but 1.005 has a third decimal and is refused. A timestamp
// is the day in the low four bytes and the ticks in the high four, so 1LL << 32 is day 0 plus one
// tick.
const std::vector<Case>& cases()
{
    // A UTF-8 column's length is in bytes, four for each character: 16 bytes hold four characters,
    // so "abcde" is too long although it takes five bytes. Blanks beyond the column are dropped,
    // other excess is not. Literals such as "\xd1" "1" are split because a hex escape would take
    // the following digit as its own. Text holding zero bytes is given with its length, or it
    // would end at the first zero.
    static const std::vector<Case> all = {
        {"smallint_min", fmt(SQL_SHORT, 2), Value::integer(-32768)},
        {"smallint_max", fmt(SQL_SHORT, 2), Value::integer(32767)},
        {"smallint_overflow", fmt(SQL_SHORT, 2), Value::integer(32768), Expect::Refused},
        {"integer_min", fmt(SQL_LONG, 4), Value::integer(std::numeric_limits<qint32>::min())},
        {"bigint_min", fmt(SQL_INT64, 8), Value::integer(std::numeric_limits<qint64>::min())},
        {"bigint_max", fmt(SQL_INT64, 8), Value::integer(std::numeric_limits<qint64>::max())},
        {"numeric_4_2_in_smallint", fmt(SQL_SHORT, 2, -2), Value::numeric(-32768, 2)},
        {"numeric_9_3_negative_fraction", fmt(SQL_LONG, 4, -3), Value::numeric(-1, 3)},
        {"numeric_18_4_min", fmt(SQL_INT64, 8, -4), Value::numeric(std::numeric_limits<qint64>::min(), 4)},
        {"numeric_15_2_bytes", fmt(SQL_INT64, 8, -2), Value::numeric(-5, 2), Expect::Bytes, le(-5, 8)},
        {"integer_into_numeric_scales_up", fmt(SQL_LONG, 4, -2), Value::integer(-3), Expect::Bytes, le(-300, 4)},
        {"fewer_decimals_scale_up", fmt(SQL_INT64, 8, -2), Value::numeric(15, 1), Expect::Bytes, le(150, 8)},
        {"decimals_the_column_lacks", fmt(SQL_INT64, 8, -2), Value::numeric(1005, 3), Expect::Refused},
        {"float_max", fmt(SQL_FLOAT, 4), Value::floating(FLT_MAX)},
        {"float_tenth", fmt(SQL_FLOAT, 4), Value::floating(static_cast<double>(0.1f))},
        {"float_from_a_double_it_cannot_hold", fmt(SQL_FLOAT, 4), Value::floating(0.1), Expect::Refused},
        {"double_max", fmt(SQL_DOUBLE, 8), Value::floating(DBL_MAX)},
        {"double_negative_zero", fmt(SQL_DOUBLE, 8), Value::floating(-0.0)},
        {"double_denormal", fmt(SQL_DOUBLE, 8), Value::floating(-DBL_TRUE_MIN)},
        // A dialect-1 NUMERIC(15,2) is a double with a scale: it stays the
        // double it is, even where its hundredths are not what is stored.
        {"dialect1_numeric_is_its_double", fmt(SQL_DOUBLE, 8, -2), Value::floating(1000.51)},
        {"dialect1_numeric_off_its_scale", fmt(SQL_DOUBLE, 8, -2), Value::floating(0.1 + 0.2)},
        {"date_first", fmt(SQL_TYPE_DATE, 4), Value::date(QDate(1, 1, 1))},
        {"date_last", fmt(SQL_TYPE_DATE, 4), Value::date(QDate(9999, 12, 31))},
        {"date_day_zero", fmt(SQL_TYPE_DATE, 4), Value::date(kDay0), Expect::Bytes, le(0, 4)},
        {"time_midnight", fmt(SQL_TYPE_TIME, 4), Value::time(0)},
        {"time_last_tick", fmt(SQL_TYPE_TIME, 4), Value::time(Value::kTicksPerDay - 1)},
        {"time_past_the_day", fmt(SQL_TYPE_TIME, 4), Value::time(Value::kTicksPerDay), Expect::Refused},
        {"timestamp_first", fmt(SQL_TIMESTAMP, 8), Value::timestamp(QDate(1, 1, 1), 0)},
        {"timestamp_last", fmt(SQL_TIMESTAMP, 8), Value::timestamp(QDate(9999, 12, 31), Value::kTicksPerDay - 1)},
        {"timestamp_ten_thousandth", fmt(SQL_TIMESTAMP, 8), Value::timestamp(kDay0, 1), Expect::Bytes, le(1LL << 32, 8)},
        {"date_into_timestamp_is_midnight", fmt(SQL_TIMESTAMP, 8), Value::date(kDay0), Expect::Bytes, le(0, 8)},
        {"timestamp_into_date_loses_time", fmt(SQL_TYPE_DATE, 4), Value::timestamp(kDay0, 1), Expect::Refused},
        {"boolean_true", fmt(SQL_BOOLEAN, 1), Value::boolean(true), Expect::Bytes, QByteArray(1, '\1')},
        {"boolean_false", fmt(SQL_BOOLEAN, 1), Value::boolean(false)},
        {"char_blank_padded", fmt(SQL_TEXT, 3, 0, CS::kWin1252), Value::text("\xe1  ")},
        {"char_padded_on_write", fmt(SQL_TEXT, 3, 0, CS::kWin1252), Value::text("\xe1"), Expect::Bytes, "\xe1  "},
        {"char_utf8_padded", fmt(SQL_TEXT, 8, 0, CS::kUtf8), Value::text("\xc3\xb1      ")},
        {"char_octets_zero_padded", fmt(SQL_TEXT, 4, 0, CS::kOctets), Value::text(QByteArray("\xff", 1)),
         Expect::Bytes, QByteArray("\xff\0\0\0", 4)},
        {"varchar_empty", fmt(SQL_VARYING, 10, 0, CS::kWin1252), Value::text("")},
        {"varchar_blanks_only", fmt(SQL_VARYING, 5, 0, CS::kIso8859_1), Value::text("  ")},
        {"varchar_full", fmt(SQL_VARYING, 4, 0, CS::kNone), Value::text("abcd"), Expect::Bytes, varying("abcd")},
        {"varchar_octets_with_zero", fmt(SQL_VARYING, 6, 0, CS::kOctets), Value::text(QByteArray("\xff\0", 2))},
        {"varchar_too_long", fmt(SQL_VARYING, 2, 0, CS::kWin1252), Value::text("abc"), Expect::DoesNotFit},
        {"typed_accent_utf8", fmt(SQL_VARYING, 16, 0, CS::kUtf8), Value::typed(QStringLiteral("Ñ1")),
         Expect::Bytes, varying("\xc3\x91" "1")},
        {"typed_accent_win1252", fmt(SQL_VARYING, 4, 0, CS::kWin1252), Value::typed(QStringLiteral("Ñ1")),
         Expect::Bytes, varying("\xd1" "1")},
        {"typed_accent_none_as_win1252", fmt(SQL_VARYING, 4, 0, CS::kNone), Value::typed(QStringLiteral("€")),
         Expect::Bytes, varying("\x80")},
        {"typed_accent_latin1", fmt(SQL_VARYING, 4, 0, CS::kIso8859_1), Value::typed(QStringLiteral("ñ")),
         Expect::Bytes, varying("\xf1")},
        {"typed_euro_latin1", fmt(SQL_VARYING, 4, 0, CS::kIso8859_1), Value::typed(QStringLiteral("€")),
         Expect::DoesNotFit},
        {"typed_beyond_win1252", fmt(SQL_VARYING, 4, 0, CS::kWin1252), Value::typed(QStringLiteral("Ω")),
         Expect::DoesNotFit},
        {"typed_four_utf8_characters", fmt(SQL_VARYING, 16, 0, CS::kUtf8), Value::typed(QStringLiteral("ññññ")),
         Expect::Bytes, varying("\xc3\xb1\xc3\xb1\xc3\xb1\xc3\xb1")},
        {"typed_five_into_four_utf8", fmt(SQL_VARYING, 16, 0, CS::kUtf8), Value::typed(QStringLiteral("abcde")),
         Expect::DoesNotFit},
        {"typed_trailing_blanks_beyond_the_column", fmt(SQL_VARYING, 2, 0, CS::kWin1252),
         Value::typed(QStringLiteral("ab   ")), Expect::Bytes, varying("ab")},
        {"array_id", fmt(SQL_ARRAY, 8), Value::raw(QByteArray("\1\2\3\4\5\6\7\x8", 8))},
        {"type_never_met", fmt(32000, 3), Value::raw(QByteArray("\0\1\2", 3))},
        {"type_never_met_other_length", fmt(32000, 3), Value::raw("ab"), Expect::Refused},
    };
    return all;
}

class ValueCodecTest : public testing::TestWithParam<Case> {};

TEST_P(ValueCodecTest, ValueAndMessageForm)
{
    const Case& c = GetParam();
    // The eight spare bytes keep a slightly long write inside the buffer. The 0xAA filling gives
    // this buffer and the second one below the same start, so bytes that encode leaves untouched
    // compare equal.
    std::vector<unsigned char> data(ValueCodec::messageLength(c.format) + 8, 0xAA);
    // Wrapped in a lambda so that each outcome can make the call inside its own check.
    const auto encode = [&] { ValueCodec::encode(c.format, c.value, data.data(), "COLUMNA"); };
    switch (c.expect) {
    case Expect::DoesNotFit:
        EXPECT_THROW(encode(), TextDoesNotFit);
        return;
    // Handlers are tried in order. TextDoesNotFit is looked for first, so text that is too long
    // cannot pass as an ordinary refusal. The message must name the column, or a user could not
    // tell which field to correct.
    case Expect::Refused:
        try {
            encode();
            FAIL() << "written";
        } catch (const TextDoesNotFit&) {
            FAIL() << "refused as text";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("COLUMNA"))) << e.message().toStdString();
        }
        return;
    case Expect::Bytes:
    case Expect::RoundTrip:
        break;
    }
    encode();
    // Takes only the message itself, without the spare bytes.
    const QByteArray written(reinterpret_cast<const char*>(data.data()),
                             static_cast<qsizetype>(ValueCodec::messageLength(c.format)));
    if (c.expect == Expect::Bytes) {
        // Compares just as many bytes as the case gives, because a short VARCHAR does not fill its
        // place in the message. Hex makes a mismatch readable.
        EXPECT_EQ(written.left(c.bytes.size()).toHex(), c.bytes.toHex());
        return;
    }
    // Read back it is the same value, and written again the same bytes.
    const Value read = ValueCodec::decode(c.format, data.data());
    EXPECT_EQ(read, c.value) << read.toSqlText().toStdString();
    // The second encoding catches what comparing values can miss: 0.0 equals -0.0, but a sign lost
    // in decoding changes the bytes. The whole buffers are compared, including what follows a
    // short text.
    std::vector<unsigned char> again(data.size(), 0xAA);
    ValueCodec::encode(c.format, read, again.data(), "COLUMNA");
    EXPECT_EQ(again, data);
}

// GoogleTest appends the case's name to the test's, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Types, ValueCodecTest, testing::ValuesIn(cases()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(CharacterSetTest, ColumnsReadInTheirOwnSet)
{
    // The same text goes in as different bytes: the euro is three bytes in UTF-8 and 0x80 in
    // Windows-1252. NONE is read as Windows-1252, and the Latin-1 case has no euro since that set
    // lacks one. The literals are split before "a", which is itself a hex digit.
    EXPECT_EQ(CS::decode("Pe\xc3\xb1" "a \xe2\x82\xac", CS::kUtf8), QStringLiteral("Peña €"));
    EXPECT_EQ(CS::decode("Pe\xf1" "a \x80", CS::kWin1252), QStringLiteral("Peña €"));
    EXPECT_EQ(CS::decode("Pe\xf1" "a \x80", CS::kNone), QStringLiteral("Peña €"));
    EXPECT_EQ(CS::decode("Pe\xf1" "a", CS::kIso8859_1), QStringLiteral("Peña"));
}

} // namespace
