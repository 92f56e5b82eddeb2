#pragma once

#include "FbForward.h"

#include <QByteArray>

// Owns one attachment to a database; detaches in the destructor.
class FbAttachment {
public:
    struct Options {
        QByteArray database;
        QByteArray user;
        QByteArray password;
        QByteArray role;
        QByteArray charset; // empty: no character set, bytes as stored
        // The dialect statements are prepared in.
        int dialect = 3;
        // Seconds the client waits for the server to answer the attach;
        // 0 leaves it to the client library.
        int connectTimeout = 0;
    };

    explicit FbAttachment(const Options& options);
    ~FbAttachment();
    FbAttachment(const FbAttachment&) = delete;
    FbAttachment& operator=(const FbAttachment&) = delete;

    Firebird::IAttachment* get() const { return attachment_; }
    // The dialect statements are prepared in.
    int dialect() const { return dialect_; }
    // The dialect the database was created in: in 1, what the database
    // calls a DATE is a TIMESTAMP column. Asked of the server (one round
    // trip) the first time it is needed, then kept.
    int databaseDialect();
    // One round trip to the server; DatabaseError when the attachment is gone.
    void ping();
    // Forgets the attachment without a word to the server: for the end of
    // the process, which closes the link with the client library.
    void abandon() { attachment_ = nullptr; }

private:
    static void detach(Firebird::IAttachment* attachment);

    Firebird::IAttachment* attachment_ = nullptr;
    int dialect_;
    int databaseDialect_ = 0; // 0: not asked yet
};
