#pragma once

#include "Value.h"

#include <firebird/Interface.h>

#include <memory>
#include <optional>

class FbAttachment;
class FbTransaction;

// A text blob of a row, read whole, once, through the transaction that read
// the row, when its bytes are first asked for. Once that transaction has
// ended the bytes can no longer be read.
class FbBlobText : public StoredText {
public:
    // transactionLife: the transaction's, taken while it was alive (a kept
    // row's blob may be asked for once it has ended).
    FbBlobText(FbAttachment& attachment, FbTransaction& transaction, std::weak_ptr<void> transactionLife,
               const ISC_QUAD& id);

    QByteArray bytes() override;

private:
    FbAttachment& attachment_;
    FbTransaction& transaction_;
    std::weak_ptr<void> transactionLife_;
    ISC_QUAD id_;
    std::optional<QByteArray> bytes_;
};
