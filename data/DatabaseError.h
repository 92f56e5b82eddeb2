#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// An error of the database layer, carrying the text that the operator (or
// the log) gets: the client library's own words for a failed connection,
// "SQL Server Error: " followed by the server's words for a refused
// statement, or this layer's own Spanish text.
class DatabaseError : public std::exception {
public:
    explicit DatabaseError(QString message, long errorCode = 0, bool connectionLost = false);

    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    // The first Firebird error code of the status, 0 for this layer's own.
    long errorCode() const { return errorCode_; }
    // The attachment is gone (network failure, server shutdown, attachment
    // killed): nothing more can be sent on it.
    bool connectionLost() const { return connectionLost_; }

private:
    QString message_;
    QByteArray utf8_;
    long errorCode_;
    bool connectionLost_;
};
