#pragma once

#include "FieldDef.h"
#include "Value.h"

// A value in a column's own form in a Firebird message, both ways. Blobs
// and arrays are left to the caller: here they are their 8-byte ids.
class ValueCodec {
public:
    // The kind the program reads a column as.
    static FieldType typeOf(const ColumnFormat& format);
    // Bytes the value takes in a message (a VARCHAR's length word included).
    static unsigned messageLength(const ColumnFormat& format);
    // The value at data, which the column's format describes.
    static Value decode(const ColumnFormat& format, const unsigned char* data);
    // Writes a non-NULL value at data in the column's format. A value of
    // another kind goes in only when nothing of it is lost; otherwise a
    // DatabaseError names the column (TextDoesNotFit for text); the name is
    // only read for that message, never kept.
    static void encode(const ColumnFormat& format, const Value& value, unsigned char* data,
                       const QByteArray& column);
};
