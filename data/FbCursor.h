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
    FbCursor(FbAttachment& attachment, FbTransaction& transaction,
             Firebird::IResultSet* resultSet, Firebird::IMessageMetadata* metadata,
             const std::vector<FieldDef>& fields);
    ~FbCursor();
    FbCursor(const FbCursor&) = delete;
    FbCursor& operator=(const FbCursor&) = delete;

    // Reads the next row; false when there is none.
    bool fetch(Row& row);

private:
    // Where a column lies in the row message; read once, not per row.
    struct Layout {
        unsigned nullOffset;
        unsigned offset;
        const ColumnFormat* format;
    };

    Value column(const Layout& layout);

    FbAttachment& attachment_;
    FbTransaction& transaction_;
    Firebird::IResultSet* resultSet_;
    Firebird::IMessageMetadata* metadata_;
    const std::vector<FieldDef>& fields_;
    std::vector<Layout> layout_;
    std::vector<unsigned char> buffer_;
};
