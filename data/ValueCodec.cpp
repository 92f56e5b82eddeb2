/*
 * Turns one column's bytes in a Firebird message into a Value and back. Both directions first ask
 * typeOf for the column's kind and branch on it, so a change there has to be matched in decode and
 * in encode. Encoding checks first and writes last: a refused value ends in an exception before a
 * byte at data has changed. No state is kept between calls; the caller brings a buffer of at least
 * messageLength bytes and deals with NULL itself.
 */
#include "ValueCodec.h"

#include "CharacterSet.h"
#include "DatabaseError.h"
#include "TextDoesNotFit.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstring>
#include <limits>

namespace {

// Firebird counts days from 17 November 1858.
constexpr qint64 kJulianDayOfDayZero = 2400001;

template <typename T>
T load(const unsigned char* data)
{
    // Copied rather than read through a cast pointer, as a value in a message need not lie at an
    // address aligned for T.
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

template <typename T>
void store(unsigned char* data, T v)
{
    std::memcpy(data, &v, sizeof v);
}

QDate dateOf(ISC_DATE days)
{
    // The constant is 64 bits wide, so the sum cannot overflow. Day 0 gives Julian day 2400001,
    // and day -1 the day before it.
    return QDate::fromJulianDay(days + kJulianDayOfDayZero);
}

ISC_DATE daysOf(QDate date)
{
    return static_cast<ISC_DATE>(date.toJulianDay() - kJulianDayOfDayZero);
}

// Never returns, and callers count on that: if scaledTo went on after it, a value that is no
// number would be stored as 0.
[[noreturn]] void refuse(const Value& value, const QByteArray& column)
{
    throw DatabaseError(QStringLiteral("El valor %1 no se puede guardar en la columna %2 sin cambiarlo")
                            .arg(QString::fromUtf8(value.toSqlText()), QString::fromLatin1(column)));
}

// The value as an integer at the column's scale, when it is one exactly.
qint64 scaledTo(const Value& value, int decimals, const QByteArray& column)
{
    qint64 v = 0;
    int from = 0;
    if (value.isInteger()) {
        v = value.toInt64();
    } else if (value.isNumeric()) {
        v = value.scaled();
        from = value.scale();
    } else {
        refuse(value, column);
    }
    // Raises the scale: the integer 7 for a column with two decimals becomes 70, then 700. The
    // limit is tested before each multiplication, because a signed overflow could not be detected
    // reliably afterwards.
    for (; from < decimals; ++from) {
        if (v > std::numeric_limits<qint64>::max() / 10 || v < std::numeric_limits<qint64>::min() / 10)
            refuse(value, column);
        v *= 10;
    }
    // Lowers the scale only while the last digit is zero: 1250 at scale 2 becomes 125 for one
    // decimal, but is refused for none, since the 5 would be lost. The remainder test holds for
    // negative values too.
    for (; from > decimals; --from) {
        if (v % 10 != 0)
            refuse(value, column);
        v /= 10;
    }
    return v;
}

// The text's bytes for a CHAR or VARCHAR column: typed text in the column's
// character set, bytes as they are. Blanks beyond the column's length go,
// as the server drops them too.
QByteArray textFor(const ColumnFormat& format, const Value& value, const QByteArray& column)
{
    QByteArray bytes;
    if (value.isTyped()) {
        const auto encoded = CharacterSet::encode(value.typedText(), format.charSet);
        if (!encoded)
            throw TextDoesNotFit(QStringLiteral("El texto \"%1\" tiene caracteres que la columna %2 no puede guardar")
                                     .arg(value.typedText(), QString::fromLatin1(column)));
        bytes = *encoded;
    } else if (value.isText() || value.isRaw()) {
        bytes = value.bytes();
    } else {
        bytes = value.toSqlText();
    }
    // The format's length is in bytes. At four bytes a character, a length of 40 means 10
    // characters, so 11 plain letters are too many although their bytes fit. Both limits are
    // therefore tested below.
    const qsizetype characters = format.length / CharacterSet::maxBytesPerChar(format.charSet);
    // Takes off one padding character at a time and stops as soon as the text fits, so blanks
    // within the length stay. With a length of 5 and single-byte characters, "abc" and four blanks
    // keeps two of them, while "abcdef" loses nothing and is refused below.
    while ((bytes.size() > static_cast<qsizetype>(format.length)
            || CharacterSet::length(bytes, format.charSet) > characters)
           && bytes.endsWith(CharacterSet::padding(format.charSet)))
        bytes.chop(1);
    if (bytes.size() > static_cast<qsizetype>(format.length) || CharacterSet::length(bytes, format.charSet) > characters)
        throw TextDoesNotFit(QStringLiteral("El texto \"%1\" es más largo que la columna %2")
                                 .arg(CharacterSet::decode(bytes, format.charSet), QString::fromLatin1(column)));
    return bytes;
}

} // namespace

FieldType ValueCodec::typeOf(const ColumnFormat& format)
{
    // The codes are compared as they are: one with Firebird's nullable bit still set would match
    // no case and come out as Unknown.
    switch (format.sqlType) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        // Firebird's scale is a power of ten, so -2 means two decimals. A positive one has no kind
        // here, and the column's bytes then pass through as raw.
        if (format.scale > 0)
            return FieldType::Unknown;
        return format.scale < 0 ? FieldType::Numeric : FieldType::Integer;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return FieldType::Float;
    case SQL_VARYING:
        return FieldType::String;
    case SQL_TEXT:
        return FieldType::FixedString;
    case SQL_TYPE_DATE:
        return FieldType::Date;
    case SQL_TYPE_TIME:
        return FieldType::Time;
    case SQL_TIMESTAMP:
        return FieldType::Timestamp;
    case SQL_BOOLEAN:
        return FieldType::Boolean;
    case SQL_BLOB:
        return format.subType == isc_blob_text ? FieldType::Blob : FieldType::Bytes;
    case SQL_ARRAY:
        return FieldType::Array;
    default:
        return FieldType::Unknown;
    }
}

unsigned ValueCodec::messageLength(const ColumnFormat& format)
{
    // The format's length leaves out the length word: a VARCHAR of 10 bytes takes 12.
    return format.sqlType == SQL_VARYING ? format.length + sizeof(ISC_USHORT) : format.length;
}

Value ValueCodec::decode(const ColumnFormat& format, const unsigned char* data)
{
    const int decimals = -format.scale;
    switch (typeOf(format)) {
    case FieldType::Integer:
    case FieldType::Numeric: {
        qint64 v = 0;
        if (format.sqlType == SQL_SHORT)
            v = load<ISC_SHORT>(data);
        else if (format.sqlType == SQL_LONG)
            v = load<ISC_LONG>(data);
        else
            v = load<ISC_INT64>(data);
        // A stored 1250 at scale -2 becomes the numeric 12.50; at scale 0 it is the integer 1250.
        return decimals > 0 ? Value::numeric(v, decimals) : Value::integer(v);
    }
    case FieldType::Float:
        return Value::floating(format.sqlType == SQL_FLOAT ? static_cast<double>(load<float>(data))
                                                           : load<double>(data));
    case FieldType::String: {
        // A VARCHAR is its two-byte length followed by the bytes.
        const auto len = load<ISC_USHORT>(data);
        return Value::text(QByteArray(reinterpret_cast<const char*>(data) + sizeof len, len));
    }
    case FieldType::FixedString:
        // The whole field is taken, with the padding that encode or the server put after the text.
        return Value::text(QByteArray(reinterpret_cast<const char*>(data), format.length));
    case FieldType::Date:
        return Value::date(dateOf(load<ISC_DATE>(data)));
    case FieldType::Time:
        return Value::time(load<ISC_TIME>(data));
    case FieldType::Timestamp: {
        const auto ts = load<ISC_TIMESTAMP>(data);
        return Value::timestamp(dateOf(ts.timestamp_date), ts.timestamp_time);
    }
    case FieldType::Boolean:
        return Value::boolean(*data != 0);
    default:
        // Blob and array ids come here, as do columns of unknown kind; encode takes such bytes
        // back only at the same length.
        return Value::raw(QByteArray(reinterpret_cast<const char*>(data), format.length));
    }
}

void ValueCodec::encode(const ColumnFormat& format, const Value& value, unsigned char* data,
                        const QByteArray& column)
{
    switch (typeOf(format)) {
    case FieldType::Integer:
    case FieldType::Numeric: {
        const qint64 v = scaledTo(value, -format.scale, column);
        if (format.sqlType == SQL_SHORT) {
            // Tested on the scaled number, not the one the operator sees: 400.00 in a SMALLINT
            // with two decimals is 40000, above 32767, and is refused.
            if (v < std::numeric_limits<ISC_SHORT>::min() || v > std::numeric_limits<ISC_SHORT>::max())
                refuse(value, column);
            store(data, static_cast<ISC_SHORT>(v));
        } else if (format.sqlType == SQL_LONG) {
            if (v < std::numeric_limits<ISC_LONG>::min() || v > std::numeric_limits<ISC_LONG>::max())
                refuse(value, column);
            store(data, static_cast<ISC_LONG>(v));
        } else {
            store(data, static_cast<ISC_INT64>(v));
        }
        return;
    }
    case FieldType::Float: {
        if (!value.isFloating() && !value.isInteger() && !value.isNumeric())
            refuse(value, column);
        const double v = value.toDouble();
        if (format.sqlType == SQL_FLOAT) {
            const auto f = static_cast<float>(v);
            // A floating value must survive the trip through float: 0.5 does, 0.1 does not. NaN
            // differs even from itself, so v == v keeps it from being refused.
            if (value.isFloating() && static_cast<double>(f) != v && v == v)
                refuse(value, column);
            store(data, f);
        } else {
            store(data, v);
        }
        return;
    }
    case FieldType::String: {
        const QByteArray bytes = textFor(format, value, column);
        // textFor has already held the size to the format's length, so the word and the bytes stay
        // within messageLength.
        store(data, static_cast<ISC_USHORT>(bytes.size()));
        std::memcpy(data + sizeof(ISC_USHORT), bytes.constData(), static_cast<std::size_t>(bytes.size()));
        return;
    }
    case FieldType::FixedString: {
        const QByteArray bytes = textFor(format, value, column);
        // The whole field is padded first and the text laid over its start, so no old bytes of the
        // buffer remain behind a short text.
        std::memset(data, CharacterSet::padding(format.charSet), format.length);
        std::memcpy(data, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        return;
    }
    case FieldType::Date:
        if (!value.isDate())
            refuse(value, column);
        store(data, daysOf(value.toDate()));
        return;
    case FieldType::Time:
        // Ticks run from 0 to one less than a full day; a count of exactly one day would be 24:00,
        // which is no time of day.
        if (!value.isTime() || value.ticks() >= Value::kTicksPerDay)
            refuse(value, column);
        store(data, static_cast<ISC_TIME>(value.ticks()));
        return;
    case FieldType::Timestamp: {
        // A date alone is that day's first moment: nothing is lost.
        if ((!value.isTimestamp() && !value.isDate()) || value.ticks() >= Value::kTicksPerDay)
            refuse(value, column);
        ISC_TIMESTAMP ts;
        ts.timestamp_date = daysOf(value.toDate());
        ts.timestamp_time = value.ticks();
        store(data, ts);
        return;
    }
    case FieldType::Boolean:
        if (!value.isBoolean())
            refuse(value, column);
        *data = value.toBool() ? 1 : 0;
        return;
    default:
        // Raw bytes are neither padded nor cut: an 8-byte id needs exactly 8 bytes.
        if (!value.isRaw() || value.bytes().size() != static_cast<qsizetype>(format.length))
            refuse(value, column);
        std::memcpy(data, value.bytes().constData(), format.length);
        return;
    }
}
