#pragma once

#include "FieldType.h"

#include <QByteArray>

#include <memory>
#include <vector>

// A column exactly as the database describes it in a message: a value read
// from it goes back with the same type, length, scale and character set.
struct ColumnFormat {
    unsigned sqlType = 0;  // SQL_* without the nullable bit
    int subType = 0;
    int scale = 0;         // the database's own: negative for decimals
    unsigned length = 0;   // bytes of the value in a message (a VARCHAR's without its length word)
    unsigned charSet = 0;  // character set id, 0 (NONE) for non-text
    friend bool operator==(const ColumnFormat&, const ColumnFormat&) = default;
};

// A column as a query describes it.
struct FieldDef {
    QByteArray name;
    FieldType type = FieldType::Unknown;
    int size = 0;   // characters of a text column
    int scale = 0;  // decimals of a numeric column
    bool required = false;
    ColumnFormat format = {};
    // A DATE of a dialect-1 database: a TIMESTAMP column that the database
    // and its programs call a date. A date put in it keeps the column's
    // time of day.
    bool legacyDate = false;
};

// A statement's columns, described once at its prepare and shared, never
// changed, by the query and the datasets that read its rows: an open hands
// them over without copying each name.
using Columns = std::shared_ptr<const std::vector<FieldDef>>;

inline const std::vector<FieldDef>& columnsOf(const Columns& columns)
{
    static const std::vector<FieldDef> none;
    return columns ? *columns : none;
}
