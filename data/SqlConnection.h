#pragma once

#include "ConnectionParams.h"

#include <QObject>

#include <functional>
#include <memory>

class FbAttachment;

// The database connection component: a parameter list and a connected
// state. It opens only when told to, never by itself.
class SqlConnection : public QObject {
    Q_OBJECT
public:
    explicit SqlConnection(QObject* owner = nullptr);
    ~SqlConnection() override;

    ConnectionParams& params() { return params_; }
    const ConnectionParams& params() const { return params_; }

    bool connected() const { return attachment_ != nullptr; }
    // true: attaches with the parameters as they stand now, blocking until
    // the server answers or ConnectTimeout seconds have passed; raises
    // DatabaseError with the client library's text when it cannot. false:
    // closes the open datasets, then detaches.
    void setConnected(bool value);

    // The open attachment; DatabaseError when the connection is closed.
    FbAttachment& attachment();
    // Asks the server whether the open attachment still stands (one round
    // trip); false when it is closed or was lost, for instance killed by
    // the server or another attachment while the program sat idle.
    bool stillAttached();
    bool waitOnLocks() const;

    // Called with each statement's text just before it is sent. Lets tests
    // see, or interfere with, the traffic; the program itself sets none.
    using StatementObserver = std::function<void(const QByteArray& sql)>;
    void setStatementObserver(StatementObserver observer) { observer_ = std::move(observer); }
    void aboutToSend(const QByteArray& sql) const;

signals:
    void disconnecting();

private:
    ConnectionParams params_;
    std::unique_ptr<FbAttachment> attachment_;
    StatementObserver observer_;
};
