/*
 * Fetches a blob's contents through its row's transaction on first demand and keeps them, so later
 * calls need neither server nor transaction.
 */
#include "FbBlobText.h"

#include "DatabaseError.h"
#include "FbAttachment.h"
#include "FbStatus.h"
#include "FbTransaction.h"

#include <utility>

using namespace Firebird;

FbBlobText::FbBlobText(FbAttachment& attachment, FbTransaction& transaction, std::weak_ptr<void> transactionLife,
                       const ISC_QUAD& id)
    : attachment_(attachment), transaction_(transaction), transactionLife_(std::move(transactionLife)), id_(id)
{
}

QByteArray FbBlobText::bytes()
{
    // Tested before the transaction's life, so text already read outlives it; an empty blob counts
    // as read too.
    if (bytes_)
        return *bytes_;
    // The transaction ends with its connection, and the attachment after it.
    if (transactionLife_.expired())
        throw DatabaseError(QStringLiteral("El texto largo ya no se puede leer: se cerró la conexión con la que se leyó su fila"));
    FbStatus status(attachment_.watch());
    IBlob* blob = nullptr;
    status.call([&] { blob = attachment_.get()->openBlob(&status, transaction_.get(), &id_, 0, nullptr); });
    QByteArray out;
    try {
        char chunk[16384];
        for (;;) {
            unsigned len = 0;
            int r = 0;
            status.call([&] { r = blob->getSegment(&status, sizeof chunk, chunk, &len); });
            // Only this result ends the loop: a 40000-byte segment comes as 16384, 16384 and 7232
            // bytes.
            if (r == IStatus::RESULT_NO_DATA)
                break;
            out.append(chunk, len);
        }
        status.call([&] { blob->close(&status); }); // releases the interface on success
    } catch (...) {
        // A read or the close failed, so the interface is still held; bytes_ stays unset and a
        // later call starts over.
        blob->release();
        throw;
    }
    bytes_ = out;
    return out;
}
