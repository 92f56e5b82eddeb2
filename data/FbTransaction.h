#pragma once

#include "FbForward.h"

#include <memory>

class FbAttachment;
class RequestWatch;

// Owns one transaction: read committed, record version, waiting on locks
// (for at most lockTimeout seconds when it is above 0) or not. One that was
// not committed is rolled back in the destructor.
class FbTransaction {
public:
    enum class Mode {
        ReadWrite,
        // Reads only: kept open for a connection's life, it does not hold
        // back garbage collection.
        ReadOnly,
        // Each statement is committed by the server as it succeeds; a
        // failed one is undone alone and the transaction goes on.
        AutoCommit,
    };

    explicit FbTransaction(FbAttachment& attachment, bool waitOnLocks = true, Mode mode = Mode::ReadWrite,
                           int lockTimeout = 0);
    ~FbTransaction();
    FbTransaction(const FbTransaction&) = delete;
    FbTransaction& operator=(const FbTransaction&) = delete;

    Firebird::ITransaction* get() const { return transaction_; }
    bool active() const { return transaction_ != nullptr; }
    void commit();
    void rollback();
    // Forgets the transaction without a word to the server: for the end of
    // the process, when it holds nothing uncommitted.
    void abandon()
    {
        transaction_ = nullptr;
        alive_.reset();
    }
    // Expires when the transaction ends, for what reads through it later.
    std::weak_ptr<void> lifetime() const { return alive_; }

private:
    Firebird::ITransaction* transaction_ = nullptr;
    RequestWatch* watch_; // the attachment's, which outlives its transactions
    std::shared_ptr<void> alive_ = std::make_shared<char>();
};
