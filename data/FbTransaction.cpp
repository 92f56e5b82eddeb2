#include "FbTransaction.h"

#include "CallWhileWaiting.h"
#include "FbAttachment.h"
#include "FbClient.h"
#include "FbStatus.h"

using namespace Firebird;

FbTransaction::FbTransaction(FbAttachment& attachment, bool waitOnLocks, Mode mode, int lockTimeout)
    : watch_(attachment.watch())
{
    FbStatus status(watch_);
    IXpbBuilder* tpb = FbClient::util()->getXpbBuilder(&status, IXpbBuilder::TPB, nullptr, 0);
    try {
        tpb->insertTag(&status, mode == Mode::ReadOnly ? isc_tpb_read : isc_tpb_write);
        if (mode == Mode::AutoCommit)
            tpb->insertTag(&status, isc_tpb_autocommit);
        tpb->insertTag(&status, isc_tpb_read_committed);
        tpb->insertTag(&status, isc_tpb_rec_version);
        tpb->insertTag(&status, waitOnLocks ? isc_tpb_wait : isc_tpb_nowait);
        // Past it a statement held up by another transaction fails with a
        // lock conflict instead of waiting for as long as that one lasts.
        if (waitOnLocks && lockTimeout > 0)
            tpb->insertInt(&status, isc_tpb_lock_timeout, lockTimeout);
        status.call([&] {
            transaction_ = attachment.get()->startTransaction(&status, tpb->getBufferLength(&status),
                                                             tpb->getBuffer(&status));
        });
    } catch (...) {
        tpb->dispose();
        throw;
    }
    tpb->dispose();
}

FbTransaction::~FbTransaction()
{
    alive_.reset();
    if (!transaction_)
        return;
    try {
        rollback();
    } catch (const CallWhileWaiting&) {
        // Left as it is: letting it go would reach the server under the
        // attachment's waiting call.
    } catch (...) {
        // The attachment is gone; the server rolls the transaction back.
        if (transaction_)
            transaction_->release();
    }
}

void FbTransaction::commit()
{
    FbStatus status(watch_);
    const Watchdog::Ending ending(watch_);
    status.call([&] { transaction_->commit(&status); }); // the interface is released on success
    transaction_ = nullptr;
    alive_.reset();
}

void FbTransaction::rollback()
{
    FbStatus status(watch_);
    const Watchdog::Ending ending(watch_);
    status.call([&] { transaction_->rollback(&status); }); // the interface is released on success
    transaction_ = nullptr;
    alive_.reset();
}
