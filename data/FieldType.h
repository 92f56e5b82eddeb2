#pragma once

// The kinds of column a company database holds. Each value is carried in
// the column's own type; these kinds say how the program reads and shows it.
enum class FieldType {
    Unknown,     // a type the program does not read: carried as its bytes
    Integer,     // SMALLINT, INTEGER, BIGINT
    String,      // VARCHAR, bytes in the column's character set
    FixedString, // CHAR, blank-padded by the server
    Date,
    Numeric,     // NUMERIC/DECIMAL, an exact scaled integer
    Blob,        // text blob, read whole
    Float,       // FLOAT, DOUBLE PRECISION
    Time,        // time of day to 1/10,000 s
    Timestamp,   // date and time of day to 1/10,000 s
    Boolean,
    Bytes,       // binary blob, read whole
    Array,       // carried by its id, never read
};

const char* fieldTypeName(FieldType type);
// Text of a column: CHAR, VARCHAR or a text blob.
bool isTextType(FieldType type);
