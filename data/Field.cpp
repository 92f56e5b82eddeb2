#include "Field.h"

#include "ClientDataSet.h"
#include "DatabaseError.h"
#include "DisplayFormat.h"

#include <AnsiCodec.h>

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

QString Field::asString() const
{
    const Value v = value();
    if (v.isNull())
        return {};
    switch (type_) {
    case FieldType::String:
    case FieldType::FixedString:
    case FieldType::Blob:
        return QString::fromStdString(AnsiCodec::toUtf8(v.bytes().toStdString()));
    case FieldType::Date:
        return DisplayFormat::date(v.toDate());
    case FieldType::Numeric:
        return DisplayFormat::number(v, {});
    default:
        return QString::fromLatin1(v.toSqlText());
    }
}

QString Field::displayText() const
{
    if (type_ == FieldType::Numeric && !displayFormat_.isEmpty())
        return DisplayFormat::number(value(), displayFormat_);
    return asString();
}

void Field::setAsString(const QString& text)
{
    switch (type_) {
    case FieldType::Integer: {
        bool ok = true;
        const int v = text.trimmed().toInt(&ok);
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
    default:
        setValue(Value::text(QByteArray::fromStdString(AnsiCodec::fromUtf8(text.toStdString()))));
        break;
    }
}
