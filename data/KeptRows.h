#pragma once

#include "FbCursor.h"
#include "FieldDef.h"
#include "Row.h"
#include "Value.h"

#include <cstddef>
#include <vector>

// Rows of one result kept as the server sent them, each its message's
// bytes, and read into values only when one is asked for: a kept row costs
// its message, not a value per column. A value read from it is the one a
// fetched row holds, a blob's text too (read when first asked for, through
// the transaction that read the row). The rows outlive their cursor and
// their statement: the columns they are laid out by are kept with them.
class KeptRows {
public:
    KeptRows() = default;

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const Columns& columns() const { return columns_; }
    // The value of one column of one row.
    Value value(std::size_t row, std::size_t column) const;
    // One row, a value per column.
    Row row(std::size_t row) const;

private:
    friend class FbCursor;
    KeptRows(Columns columns, std::vector<FbCursor::Column> layout, unsigned length, FbCursor::BlobSource blobs);
    const unsigned char* message(std::size_t row) const;

    Columns columns_;
    std::vector<FbCursor::Column> layout_; // its formats are columns_'s
    unsigned length_ = 0;
    FbCursor::BlobSource blobs_;
    std::vector<unsigned char> bytes_; // the messages, one after the other
    std::size_t count_ = 0;
};
