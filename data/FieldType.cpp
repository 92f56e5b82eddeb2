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
    case FieldType::Unknown: break;
    }
    return "Unknown";
}
