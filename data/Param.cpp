#include "Param.h"

void Param::setValue(FieldType dataType, Value value)
{
    dataType_ = dataType;
    value_ = std::move(value);
}

void Param::setAsString(const QString& text)
{
    // The column the parameter meets decides the text's bytes.
    setValue(FieldType::String, Value::typed(text));
}
