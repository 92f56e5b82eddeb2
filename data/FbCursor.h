#pragma once

#include "FieldDef.h"
#include "Row.h"
#include "Value.h"

#include <firebird/Interface.h>

#include <vector>

class FbAttachment;
class FbTransaction;

// Owns an open result set and reads its rows into typed values.
class FbCursor {
public:
    // Where a column lies in the row message, and its format.
    struct Column {
        unsigned nullOffset;
        unsigned offset;
        const ColumnFormat* format;
    };

    // The layout is the statement's, read once with its prepare; it and
    // the formats it points to outlive the cursor. length is the row
    // message's.
    FbCursor(FbAttachment& attachment, FbTransaction& transaction, Firebird::IResultSet* resultSet,
             const std::vector<Column>& layout, unsigned length);
    ~FbCursor();
    FbCursor(const FbCursor&) = delete;
    FbCursor& operator=(const FbCursor&) = delete;

    // Reads the next row; false when there is none.
    bool fetch(Row& row);

private:
    Value column(const Column& column);

    FbAttachment& attachment_;
    FbTransaction& transaction_;
    Firebird::IResultSet* resultSet_;
    const std::vector<Column>& layout_;
    std::vector<unsigned char> buffer_;
};
