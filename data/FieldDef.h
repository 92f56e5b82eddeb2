#pragma once

#include "FieldType.h"

#include <QByteArray>

// A column as a query describes it.
struct FieldDef {
    QByteArray name;
    FieldType type = FieldType::Unknown;
    int size = 0;   // characters of a text column
    int scale = 0;  // decimals of a numeric column
    bool required = false;
};
