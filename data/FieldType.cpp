/*
 * Maps column kinds to fixed names and sorts out which of them hold text, from the enum value
 * alone.
 */
#include "FieldType.h"

const char* fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::Integer: return "Integer";
    case FieldType::String: return "String";
    case FieldType::FixedString: return "FixedString";
    case FieldType::Date: return "Date";
    case FieldType::Numeric: return "Numeric";
    case FieldType::Blob: return "Blob";
    case FieldType::Float: return "Float";
    case FieldType::Time: return "Time";
    case FieldType::Timestamp: return "Timestamp";
    case FieldType::Boolean: return "Boolean";
    case FieldType::Bytes: return "Bytes";
    case FieldType::Array: return "Array";
    // Without a default label, a compiler can warn about an unhandled kind; a value outside the
    // enumerators also ends as Unknown.
    case FieldType::Unknown: break;
    }
    return "Unknown";
}

bool isTextType(FieldType type)
{
    return type == FieldType::String || type == FieldType::FixedString || type == FieldType::Blob;
}
