#pragma once

#include "FieldDef.h"
#include "Value.h"

#include <QString>

class ClientDataSet;

// One column of a client dataset, reading and writing the dataset's current
// row. Persistent fields are declared before the dataset opens (their type,
// size and required flag are the program's); the others come from the query.
class Field {
public:
    Field(ClientDataSet& dataSet, QString fieldName, FieldType type, int size, bool required);

    ClientDataSet& dataSet() const { return dataSet_; }
    // The component's name, e.g. CFacturaFACT_VENCE.
    const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    const QString& fieldName() const { return fieldName_; }
    FieldType dataType() const { return type_; }
    // A field the program writes keeps its declared kind: a column of
    // another kind stops the dataset from opening. Any other field takes
    // the kind of the column it is bound to.
    bool typeFixed() const { return typeFixed_; }
    void setTypeFixed(bool fixed) { typeFixed_ = fixed; }
    void setDataType(FieldType type) { type_ = type; }
    // The character set of the column's text (0, NONE, when unbound).
    unsigned charSet() const;
    int size() const { return size_; }
    bool required() const { return required_; }
    void setRequired(bool required) { required_ = required; }
    const QString& displayFormat() const { return displayFormat_; }
    void setDisplayFormat(const QString& format) { displayFormat_ = format; }
    // Client datasets here keep no index of their own.
    bool isIndexField() const { return false; }

    Value value() const;
    void setValue(const Value& value);
    bool isNull() const { return value().isNull(); }
    void clear() { setValue({}); }

    // Where a value's text goes, which decides its form.
    enum class TextUse {
        // To be edited and set again: text whole, a CHAR column's blanks
        // too, so that the same text gives back the same bytes.
        Edit,
        // Shown in a control: as Edit, with the display format applied to
        // numbers.
        Shown,
        // A row of a lookup list: as Shown, without the blanks the server
        // pads a CHAR column with (a name never ends in them).
        List,
    };

    qint32 asInteger() const { return value().toInt(); }
    QDate asDate() const { return value().toDate(); }
    // The value as text for the operator: text decoded from its column's
    // character set, dates in the short date format with a four-digit year.
    QString asString() const { return asText(value()); }
    // Any row's value of this column as text, in the form its use asks for.
    QString asText(const Value& value, TextUse use = TextUse::Edit) const;
    // As asString, with the display format applied to numbers.
    QString displayText() const { return asText(value(), TextUse::Shown); }
    void setAsInteger(qint32 v) { setValue(Value::integer(v)); }
    void setAsDate(QDate d) { setValue(Value::date(d)); }
    void setAsString(const QString& text);

    // Where the column stands in the dataset's rows; set when it opens.
    int column() const { return column_; }
    void setColumn(int column) { column_ = column; }

private:
    ClientDataSet& dataSet_;
    QString name_;
    QString fieldName_;
    FieldType type_;
    int size_;
    bool required_;
    bool typeFixed_ = false;
    QString displayFormat_;
    int column_ = -1;
};
