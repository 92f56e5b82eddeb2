#pragma once

#include "ConnectionParams.h"

#include <QObject>

#include <QByteArray>

#include <functional>
#include <map>
#include <memory>

class FbAttachment;
class FbStatement;
class FbTransaction;
class Waits;

// The database connection component: a parameter list and a connected
// state. It opens only when told to, never by itself. While open it keeps,
// each started when first needed and ended with the connection: one
// read-only read-committed transaction for every read, one auto-commit
// transaction for statements that stand alone, and the statements it
// prepared, for reuse.
class SqlConnection : public QObject {
    Q_OBJECT
public:
    // waits: the program's, whose hook keeps the window painting while a
    // call of the connection waits on its link; none: every call runs where
    // it is made.
    explicit SqlConnection(QObject* owner = nullptr, Waits* waits = nullptr);
    ~SqlConnection() override;

    Waits* waits() const { return waits_; }
    ConnectionParams& params() { return params_; }
    const ConnectionParams& params() const { return params_; }

    bool connected() const { return attachment_ != nullptr; }
    // true: attaches with the parameters as they stand now, blocking until
    // the server answers or ConnectTimeout seconds have passed (RequestTimeout
    // when longer; a later request unanswered for RequestTimeout seconds
    // makes its watchdog ask the server, see Watchdog); raises
    // DatabaseError with the client library's text when it cannot. false:
    // closes the open datasets, commits the kept transactions (they hold
    // nothing uncommitted), then detaches.
    // The attach also learns the attachment's id, for the watch (one round
    // trip), unless the caller tells it from a statement it runs at once
    // (setAttachmentId): until then a request that has had no answer for
    // the interval is given up, as nothing can be asked about it.
    enum class IdFrom { TheAttach, TheFirstStatement };
    void setConnected(bool value, IdFrom id = IdFrom::TheAttach);
    // The end of the process: closes the open datasets and forgets the
    // attachment and its kept transactions without a word to the server;
    // FbClient::shutdown then closes the link. Only for when no work of the
    // connection is left uncommitted.
    void leaveAtExit();

    // The kept transactions, started on first use.
    FbTransaction& readTransaction();
    FbTransaction& autoCommitTransaction();
    // Ends the kept autocommit transaction, if any; the next use starts a
    // fresh one. It holds nothing uncommitted, so a commit refused (a lost
    // link) loses nothing: the handle is let go all the same.
    void renewAutoCommitTransaction();
    // The statement prepared for this text, prepared now if it was not; a
    // fresh one when another holder is using the kept one.
    std::shared_ptr<FbStatement> prepared(const QByteArray& sql);

    // The attachment's id on the server (current_connection), learnt from
    // a statement the connection runs anyway: the watch asks the server
    // about this attachment alone. Nothing when not connected.
    void setAttachmentId(qint64 id);
    // The open attachment; DatabaseError when the connection is closed.
    FbAttachment& attachment();
    // Open, but its link was closed from the server's side (a restarted
    // server, a link cut): known without a round trip.
    bool linkClosed() const;
    bool waitOnLocks() const;
    // The LockTimeout parameter: how many seconds a statement may wait for
    // rows another transaction holds, at most 32767 (the server's longest);
    // 0 (unset or not above 0) for no limit.
    int lockTimeout() const;
    // A read-write transaction of this connection, waiting on locks as the
    // parameters say: for a unit of work that the caller ends.
    std::unique_ptr<FbTransaction> startTransaction();

    // Called with each statement's text just before it is sent. Lets tests
    // see, or interfere with, the traffic; the program itself sets none.
    using StatementObserver = std::function<void(const QByteArray& sql)>;
    void setStatementObserver(StatementObserver observer) { observer_ = std::move(observer); }
    void aboutToSend(const QByteArray& sql) const;

signals:
    void disconnecting();

private:
    Waits* const waits_;
    ConnectionParams params_;
    void dropKept();

    std::unique_ptr<FbAttachment> attachment_;
    std::unique_ptr<FbTransaction> reading_;
    std::unique_ptr<FbTransaction> autoCommit_;
    std::map<QByteArray, std::shared_ptr<FbStatement>> statements_;
    StatementObserver observer_;
};
