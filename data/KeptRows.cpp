/*
 * Finds a row by its offset in one packed byte buffer and has the cursor's decoder turn its bytes
 * into values on each request.
 */
#include "KeptRows.h"

#include <stdexcept>
#include <utility>

KeptRows::KeptRows(Columns columns, std::vector<FbCursor::Column> layout, unsigned length, FbCursor::BlobSource blobs)
    : columns_(std::move(columns)), layout_(std::move(layout)), length_(length), blobs_(std::move(blobs))
{
}

const unsigned char* KeptRows::message(std::size_t row) const
{
    // The pointer arithmetic below checks nothing itself; a default-constructed object has count_
    // 0, so even row 0 throws.
    if (row >= count_)
        throw std::out_of_range("KeptRows: no such row");
    // With length_ 120, row 3 starts at byte 360.
    return bytes_.data() + row * length_;
}

Value KeptRows::value(std::size_t row, std::size_t column) const
{
    const unsigned char* at = message(row);
    return FbCursor::decode(layout_.at(column), at, blobs_);
}

Row KeptRows::row(std::size_t row) const
{
    const unsigned char* at = message(row);
    Row values;
    values.reserve(layout_.size());
    for (const FbCursor::Column& c : layout_)
        values.push_back(FbCursor::decode(c, at, blobs_));
    return values;
}
