#include "Param.h"

#include <AnsiCodec.h>

void Param::setValue(FieldType dataType, Value value)
{
    dataType_ = dataType;
    value_ = std::move(value);
}

void Param::setAsString(const QString& text)
{
    setValue(FieldType::String,
             Value::text(QByteArray::fromStdString(AnsiCodec::fromUtf8(text.toStdString()))));
}
