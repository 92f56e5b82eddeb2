#include "FbCursor.h"

#include "CallWhileWaiting.h"
#include "FbAttachment.h"
#include "FbBlobText.h"
#include "FbClient.h"
#include "FbStatus.h"
#include "FbTransaction.h"
#include "ValueCodec.h"

#include <cstring>

using namespace Firebird;

FbCursor::FbCursor(FbAttachment& attachment, FbTransaction& transaction, IResultSet* resultSet,
                   const std::vector<Column>& layout, unsigned length)
    : attachment_(attachment), transaction_(transaction), resultSet_(resultSet), layout_(layout),
      buffer_(length, 0)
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

bool FbCursor::fetch(Row& row)
{
    FbStatus status(attachment_.watch());
    int fetched = 0;
    status.call([&] { fetched = resultSet_->fetchNext(&status, buffer_.data()); });
    if (fetched != IStatus::RESULT_OK)
        return false;
    row.clear();
    row.reserve(layout_.size());
    for (const Column& c : layout_)
        row.push_back(column(c));
    return true;
}

Value FbCursor::column(const Column& layout)
{
    const unsigned char* base = buffer_.data();
    short nullFlag = 0;
    std::memcpy(&nullFlag, base + layout.nullOffset, sizeof nullFlag);
    if (nullFlag)
        return {};
    const unsigned char* data = base + layout.offset;
    // A blob is read whole when its text is first asked for: most rows are
    // shown and written back without it. Every other type, arrays too, is
    // the codec's.
    if (layout.format->sqlType == SQL_BLOB) {
        ISC_QUAD id;
        std::memcpy(&id, data, sizeof id);
        return Value::stored(std::make_shared<FbBlobText>(attachment_, transaction_, id));
    }
    return ValueCodec::decode(*layout.format, data);
}
