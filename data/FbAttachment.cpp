#include "FbAttachment.h"

#include "FbClient.h"
#include "FbStatus.h"

#include <ibase.h>

using namespace Firebird;

namespace {
// Owns a parameter-block builder.
struct XpbHolder {
    IXpbBuilder* builder;
    ~XpbHolder() { builder->dispose(); }
};

int askDatabaseDialect(IAttachment* attachment)
{
    FbStatus status;
    const unsigned char items[] = {isc_info_db_sql_dialect, isc_info_end};
    unsigned char answer[16] = {};
    attachment->getInfo(&status, sizeof items, items, sizeof answer, answer);
    // The item, its length in two bytes and its value, all least
    // significant byte first.
    const unsigned length = static_cast<unsigned>(answer[1] | (answer[2] << 8));
    if (answer[0] != isc_info_db_sql_dialect || length == 0 || length > 4)
        return 3;
    int dialect = 0;
    for (unsigned i = length; i-- > 0;)
        dialect = (dialect << 8) | answer[3 + i];
    return dialect;
}
} // namespace

FbAttachment::FbAttachment(const Options& options) : dialect_(options.dialect)
{
    FbStatus status(FbStatus::Context::Connect);
    XpbHolder dpb{FbClient::util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0)};
    dpb.builder->insertString(&status, isc_dpb_user_name, options.user.constData());
    dpb.builder->insertString(&status, isc_dpb_password, options.password.constData());
    if (!options.role.isEmpty())
        dpb.builder->insertString(&status, isc_dpb_sql_role_name, options.role.constData());
    if (!options.charset.isEmpty())
        dpb.builder->insertString(&status, isc_dpb_lc_ctype, options.charset.constData());
    dpb.builder->insertInt(&status, isc_dpb_sql_dialect, options.dialect);
    if (options.connectTimeout > 0)
        dpb.builder->insertInt(&status, isc_dpb_connect_timeout, options.connectTimeout);
    attachment_ = FbClient::provider()->attachDatabase(
        &status, options.database.constData(), dpb.builder->getBufferLength(&status),
        dpb.builder->getBuffer(&status));
}

FbAttachment::~FbAttachment()
{
    if (attachment_)
        detach(attachment_);
}

void FbAttachment::detach(IAttachment* attachment)
{
    FbStatus status;
    try {
        attachment->detach(&status); // releases the interface on success
    } catch (...) {
        // A lost attachment cannot be detached; its handle is still freed.
        attachment->release();
    }
}

int FbAttachment::databaseDialect()
{
    if (databaseDialect_ == 0)
        databaseDialect_ = askDatabaseDialect(attachment_);
    return databaseDialect_;
}

void FbAttachment::ping()
{
    FbStatus status;
    attachment_->ping(&status);
}
