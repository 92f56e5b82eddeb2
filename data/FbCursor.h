#pragma once

#include "FbForward.h"
#include "FieldDef.h"
#include "Row.h"
#include "Value.h"

#include <memory>
#include <vector>

class FbAttachment;
class FbTransaction;
class KeptRows;

// Owns an open result set and reads its rows into typed values.
class FbCursor {
public:
    // Where a column lies in the row message, and its format.
    struct Column {
        unsigned nullOffset;
        unsigned offset;
        const ColumnFormat* format;
    };
    // Where the blobs of the rows it read are read from: the transaction
    // that read them, while it lasts.
    struct BlobSource {
        FbAttachment* attachment = nullptr;
        FbTransaction* transaction = nullptr;
        std::weak_ptr<void> transactionLife;
    };

    // The layout is the statement's, read once with its prepare, and
    // outlives the cursor; the formats it points to are columns', which
    // rows kept from it keep. length is the row message's.
    FbCursor(FbAttachment& attachment, FbTransaction& transaction, Firebird::IResultSet* resultSet,
             const std::vector<Column>& layout, unsigned length, Columns columns);
    ~FbCursor();
    FbCursor(const FbCursor&) = delete;
    FbCursor& operator=(const FbCursor&) = delete;

    // Reads the next row; false when there is none.
    bool fetch(Row& row);
    // Up to count rows (all when count < 0), kept as the server sent them;
    // fewer than asked for: there are no more.
    KeptRows keep(int count);

    // The value of a column in a row message of this layout.
    static Value decode(const Column& column, const unsigned char* message, const BlobSource& blobs);

private:
    bool fetchNext(unsigned char* message);

    FbAttachment& attachment_;
    Firebird::IResultSet* resultSet_;
    const std::vector<Column>& layout_;
    Columns columns_;
    BlobSource blobs_;
    std::vector<unsigned char> buffer_;
};
