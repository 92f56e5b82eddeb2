#pragma once

#include <firebird/Interface.h>

class FbAttachment;

// Owns one transaction: read committed, record version, waiting on locks.
// One that was not committed is rolled back in the destructor.
class FbTransaction {
public:
    explicit FbTransaction(FbAttachment& attachment, bool waitOnLocks = true);
    ~FbTransaction();
    FbTransaction(const FbTransaction&) = delete;
    FbTransaction& operator=(const FbTransaction&) = delete;

    Firebird::ITransaction* get() const { return transaction_; }
    bool active() const { return transaction_ != nullptr; }
    void commit();
    void rollback();

private:
    Firebird::ITransaction* transaction_ = nullptr;
};
