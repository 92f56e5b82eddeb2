#include "FbCursor.h"

#include "CallWhileWaiting.h"
#include "FbAttachment.h"
#include "FbBlobText.h"
#include "FbClient.h"
#include "FbStatus.h"
#include "FbTransaction.h"
#include "KeptRows.h"
#include "ValueCodec.h"

#include <cstring>
#include <utility>

using namespace Firebird;

FbCursor::FbCursor(FbAttachment& attachment, FbTransaction& transaction, IResultSet* resultSet,
                   const std::vector<Column>& layout, unsigned length, Columns columns)
    : attachment_(attachment), resultSet_(resultSet), layout_(layout), columns_(std::move(columns)),
      blobs_{&attachment, &transaction, transaction.lifetime()}, buffer_(length, 0)
{
}

FbCursor::~FbCursor()
{
    FbStatus status(attachment_.watch());
    try {
        status.call([&] { resultSet_->close(&status); }); // releases the interface on success
    } catch (const CallWhileWaiting&) {
        // Left as it is: letting it go would reach the server under the
        // attachment's waiting call.
    } catch (...) {
        resultSet_->release();
    }
}

bool FbCursor::fetchNext(unsigned char* message)
{
    FbStatus status(attachment_.watch());
    int fetched = 0;
    status.call([&] { fetched = resultSet_->fetchNext(&status, message); });
    return fetched == IStatus::RESULT_OK;
}

bool FbCursor::fetch(Row& row)
{
    if (!fetchNext(buffer_.data()))
        return false;
    row.clear();
    row.reserve(layout_.size());
    for (const Column& c : layout_)
        row.push_back(decode(c, buffer_.data(), blobs_));
    return true;
}

KeptRows FbCursor::keep(int count)
{
    KeptRows kept(columns_, layout_, static_cast<unsigned>(buffer_.size()), blobs_);
    const std::size_t length = buffer_.size();
    std::vector<unsigned char>& bytes = kept.bytes_;
    if (count > 0)
        bytes.reserve(static_cast<std::size_t>(count) * length);
    while (count < 0 || kept.count_ < static_cast<std::size_t>(count)) {
        // Straight into the kept bytes: a row is copied nowhere else.
        bytes.resize(bytes.size() + length);
        if (!fetchNext(bytes.data() + kept.count_ * length)) {
            bytes.resize(kept.count_ * length);
            break;
        }
        ++kept.count_;
    }
    bytes.shrink_to_fit();
    return kept;
}

Value FbCursor::decode(const Column& layout, const unsigned char* message, const BlobSource& blobs)
{
    short nullFlag = 0;
    std::memcpy(&nullFlag, message + layout.nullOffset, sizeof nullFlag);
    if (nullFlag)
        return {};
    const unsigned char* data = message + layout.offset;
    // A blob is read whole when its text is first asked for: most rows are
    // shown and written back without it. Every other type, arrays too, is
    // the codec's.
    if (layout.format->sqlType == SQL_BLOB) {
        ISC_QUAD id;
        std::memcpy(&id, data, sizeof id);
        return Value::stored(
            std::make_shared<FbBlobText>(*blobs.attachment, *blobs.transaction, blobs.transactionLife, id));
    }
    return ValueCodec::decode(*layout.format, data);
}
