/*
 * Turns a column's value into display or edit text and typed text back into a value. The field
 * stores no value itself: reads and writes both go through the data set, which is handed the field
 * to tell which column is meant. Text is decoded and encoded with the same column character set,
 * so both directions agree on the bytes.
 */
#include "Field.h"

#include "CharacterSet.h"
#include "ClientDataSet.h"
#include "DatabaseError.h"
#include "DisplayFormat.h"
#include "TextDoesNotFit.h"



Field::Field(ClientDataSet& dataSet, QString fieldName, FieldType type, int size, bool required)
    : dataSet_(dataSet), fieldName_(std::move(fieldName)), type_(type), size_(size), required_(required)
{
}

Value Field::value() const
{
    return dataSet_.fieldValue(*this);
}

void Field::setValue(const Value& value)
{
    dataSet_.setFieldValue(*this, value);
}

unsigned Field::charSet() const
{
    const auto& defs = dataSet_.fieldDefs();
    // Tested before the cast below, which would turn an index of -1 into a huge unsigned one.
    if (column_ < 0 || column_ >= static_cast<int>(defs.size()))
        return CharacterSet::kNone;
    return defs[static_cast<std::size_t>(column_)].format.charSet;
}

QString Field::asText(const Value& v, TextUse use) const
{
    if (v.isNull())
        return {};
    switch (type_) {
    case FieldType::String:
    case FieldType::FixedString:
    case FieldType::Blob:
    case FieldType::Bytes: {
        const QString text = v.isTyped() ? v.typedText() : CharacterSet::decode(v.bytes(), charSet());
        // Only lists lose a fixed-width column's padding, and leading blanks go with it; other
        // uses get the text whole.
        return use == TextUse::List && type_ == FieldType::FixedString ? text.trimmed() : text;
    }
    case FieldType::Date:
        return DisplayFormat::date(v.toDate());
    case FieldType::Timestamp:
        // Skips 11 characters, the length of a date like 2024-03-05 plus one separator, to keep
        // the time.
        return DisplayFormat::date(v.toDate()) + QLatin1Char(' ') + QString::fromLatin1(v.toSqlText().mid(11));
    case FieldType::Numeric:
        return DisplayFormat::number(v, use == TextUse::Edit ? QString() : displayFormat_);
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("Verdadero") : QStringLiteral("Falso");
    default:
        return QString::fromLatin1(v.toSqlText());
    }
}

void Field::setAsString(const QString& text)
{
    switch (type_) {
    case FieldType::Integer: {
        bool ok = true;
        const qint64 v = text.trimmed().toLongLong(&ok);
        // Blank input also fails the conversion, so it is let through here and becomes null below.
        if (!text.trimmed().isEmpty() && !ok)
            throw DatabaseError(QStringLiteral("'%1' no es un número entero válido").arg(text));
        setValue(text.trimmed().isEmpty() ? Value() : Value::integer(v));
        break;
    }
    case FieldType::Date: {
        const QDate d = DisplayFormat::parseDate(text);
        if (!text.trimmed().isEmpty() && !d.isValid())
            throw DatabaseError(QStringLiteral("'%1' no es una fecha válida").arg(text));
        setValue(Value::date(d));
        break;
    }
    // Numeric, timestamp and boolean input lands here too and is passed on as text, unparsed.
    default: {
        // The text takes its column's bytes now, so that a value typed again
        // as it was read is no change at all.
        const auto bytes = CharacterSet::encode(text, charSet());
        if (!bytes)
            throw TextDoesNotFit(QStringLiteral("El texto \"%1\" tiene caracteres que la columna %2 no puede guardar")
                                     .arg(text, fieldName_));
        setValue(Value::text(*bytes));
        break;
    }
    }
}
