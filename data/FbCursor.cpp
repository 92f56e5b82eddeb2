#include "FbCursor.h"

#include "FbAttachment.h"
#include "FbClient.h"
#include "FbStatus.h"
#include "FbTransaction.h"
#include "ValueCodec.h"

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
                           &fields_[i].format});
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
    // A blob is read whole; every other type, arrays too, is the codec's.
    if (layout.format->sqlType == SQL_BLOB) {
        ISC_QUAD id;
        std::memcpy(&id, data, sizeof id);
        return Value::text(readBlob(id));
    }
    return ValueCodec::decode(*layout.format, data);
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
