#pragma once

// The column kinds a company database holds and this program carries.
enum class FieldType {
    Unknown,
    Integer,     // 32-bit signed integer
    String,      // VARCHAR, bytes in the database's character set
    FixedString, // CHAR, blank-padded by the server
    Date,
    Numeric,     // NUMERIC/DECIMAL, an exact scaled integer
    Blob,        // text blob, read whole
};

const char* fieldTypeName(FieldType type);
