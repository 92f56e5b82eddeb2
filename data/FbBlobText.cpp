/*
 * Reads a blob segment by segment on the first request and keeps the bytes, so later requests need
 * neither the server nor the transaction.
 */
#include "FbBlobText.h"

#include "DatabaseError.h"
#include "FbAttachment.h"
#include "FbStatus.h"
#include "FbTransaction.h"

using namespace Firebird;

FbBlobText::FbBlobText(FbAttachment& attachment, FbTransaction& transaction, const ISC_QUAD& id)
    : attachment_(attachment), transaction_(transaction), transactionLife_(transaction.lifetime()), id_(id)
{
}

QByteArray FbBlobText::bytes()
{
    // Looked at before the transaction's life: text already read stays available after the
    // transaction ends.
    if (bytes_)
        return *bytes_;
    // The transaction ends with its connection, and the attachment after it.
    if (transactionLife_.expired())
        throw DatabaseError(QStringLiteral("El texto largo ya no se puede leer: se cerró la conexión con la que se leyó su fila"));
    FbStatus status(attachment_.watch());
    IBlob* blob = attachment_.get()->openBlob(&status, transaction_.get(), &id_, 0, nullptr);
    QByteArray out;
    try {
        char chunk[16384];
        for (;;) {
            unsigned len = 0;
            // A segment longer than the chunk comes in pieces, each appended; only the end of the
            // blob stops the loop.
            const int r = blob->getSegment(&status, sizeof chunk, chunk, &len);
            if (r == IStatus::RESULT_NO_DATA)
                break;
            out.append(chunk, len);
        }
        blob->close(&status); // releases the interface on success
    } catch (...) {
        blob->release();
        throw;
    }
    // Kept only after a clean close: a failed read leaves nothing behind, and the next call starts
    // again.
    bytes_ = out;
    return out;
}
