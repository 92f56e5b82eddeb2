#include "FbAttachment.h"

#include "FbClient.h"
#include "FbStatus.h"

using namespace Firebird;

namespace {
// Owns a parameter-block builder.
struct XpbHolder {
    IXpbBuilder* builder;
    ~XpbHolder() { builder->dispose(); }
};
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
    if (!attachment_)
        return;
    FbStatus status;
    try {
        attachment_->detach(&status); // releases the interface on success
    } catch (...) {
        // A lost attachment cannot be detached; its handle is still freed.
        attachment_->release();
    }
}

void FbAttachment::ping()
{
    FbStatus status;
    attachment_->ping(&status);
}
