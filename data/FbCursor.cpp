#include "FbCursor.h"

#include "FbAttachment.h"
#include "FbClient.h"
#include "FbStatus.h"
#include "FbTransaction.h"

#include <cstring>

using namespace Firebird;

FbCursor::FbCursor(FbAttachment& attachment, FbTransaction& transaction, IResultSet* resultSet,
                   IMessageMetadata* metadata, const std::vector<FieldDef>& fields)
    : attachment_(attachment), transaction_(transaction), resultSet_(resultSet),
      metadata_(metadata), fields_(fields)
{
    FbStatus status;
    buffer_.assign(metadata_->getMessageLength(&status), 0);
    layout_.reserve(fields_.size());
    for (unsigned i = 0; i < fields_.size(); ++i)
        layout_.push_back({metadata_->getNullOffset(&status, i), metadata_->getOffset(&status, i),
                           metadata_->getType(&status, i) & ~1u, -metadata_->getScale(&status, i),
                           metadata_->getLength(&status, i)});
}

FbCursor::~FbCursor()
{
    FbStatus status;
    try {
        resultSet_->close(&status);
    } catch (...) {
        resultSet_->release();
    }
}

bool FbCursor::fetch(Row& row)
{
    FbStatus status;
    if (resultSet_->fetchNext(&status, buffer_.data()) != IStatus::RESULT_OK)
        return false;
    row.clear();
    row.reserve(fields_.size());
    for (const Layout& layout : layout_)
        row.push_back(column(layout));
    return true;
}

Value FbCursor::column(const Layout& layout)
{
    const unsigned char* base = buffer_.data();
    short nullFlag = 0;
    std::memcpy(&nullFlag, base + layout.nullOffset, sizeof nullFlag);
    if (nullFlag)
        return {};
    const unsigned char* data = base + layout.offset;
    const int scale = layout.scale;
    switch (layout.type) {
    case SQL_SHORT: {
        ISC_SHORT v;
        std::memcpy(&v, data, sizeof v);
        return scale > 0 ? Value::numeric(v, scale) : Value::integer(v);
    }
    case SQL_LONG: {
        ISC_LONG v;
        std::memcpy(&v, data, sizeof v);
        return scale > 0 ? Value::numeric(v, scale) : Value::integer(v);
    }
    case SQL_INT64: {
        ISC_INT64 v;
        std::memcpy(&v, data, sizeof v);
        return Value::numeric(v, scale);
    }
    case SQL_VARYING: {
        // A VARCHAR is its two-byte length followed by the bytes.
        unsigned short len;
        std::memcpy(&len, data, sizeof len);
        return Value::text(QByteArray(reinterpret_cast<const char*>(data) + sizeof len, len));
    }
    case SQL_TEXT:
        return Value::text(QByteArray(reinterpret_cast<const char*>(data), layout.length));
    case SQL_TYPE_DATE: {
        ISC_DATE v;
        std::memcpy(&v, data, sizeof v);
        unsigned y = 0, m = 0, d = 0;
        FbClient::util()->decodeDate(v, &y, &m, &d);
        return Value::date(QDate(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)));
    }
    case SQL_BLOB: {
        ISC_QUAD id;
        std::memcpy(&id, data, sizeof id);
        return Value::text(readBlob(id));
    }
    default:
        return {};
    }
}

QByteArray FbCursor::readBlob(const ISC_QUAD& id)
{
    FbStatus status;
    ISC_QUAD blobId = id;
    IBlob* blob = attachment_.get()->openBlob(&status, transaction_.get(), &blobId, 0, nullptr);
    QByteArray out;
    try {
        char chunk[16384];
        for (;;) {
            unsigned len = 0;
            const int r = blob->getSegment(&status, sizeof chunk, chunk, &len);
            if (r == IStatus::RESULT_NO_DATA)
                break;
            out.append(chunk, len);
        }
        blob->close(&status);
    } catch (...) {
        blob->release();
        throw;
    }
    return out;
}
