#pragma once

#include "FieldType.h"
#include "Value.h"

#include <QString>

// One named parameter of a query: its declared type and its value.
class Param {
public:
    Param() = default;
    Param(QString name, FieldType dataType, Value value = {})
        : name_(std::move(name)), dataType_(dataType), value_(std::move(value)) {}

    const QString& name() const { return name_; }
    FieldType dataType() const { return dataType_; }
    const Value& value() const { return value_; }
    bool isNull() const { return value_.isNull(); }

    void setValue(FieldType dataType, Value value);
    // Text as the operator typed it; it takes the bytes of the column it
    // is compared with or written to.
    void setAsString(const QString& text);
    void setAsInteger(qint32 v) { setValue(FieldType::Integer, Value::integer(v)); }
    void setAsDate(QDate d) { setValue(FieldType::Date, Value::date(d)); }
    void clear() { value_ = {}; }

private:
    QString name_;
    FieldType dataType_ = FieldType::Unknown;
    Value value_;
};
