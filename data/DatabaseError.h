#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <vector>

// An error of the database layer, carrying the text that the operator (or
// the log) gets: the client library's own words for a failed connection,
// "SQL Server Error: " followed by the server's words for a refused
// statement, or this layer's own Spanish text. An error of the server also
// keeps its status vector's codes and its SQLSTATE, by which callers tell
// one kind of refusal from another whatever the text's language.
class DatabaseError : public std::exception {
public:
    explicit DatabaseError(QString message, long errorCode = 0, bool connectionLost = false);
    DatabaseError(QString message, std::vector<long> codes, QString sqlState, bool connectionLost);

    const QString& message() const { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    // The first Firebird error code of the status, 0 for this layer's own.
    long errorCode() const { return codes_.empty() ? 0 : codes_.front(); }
    // Every Firebird error code of the status, in its order.
    const std::vector<long>& codes() const { return codes_; }
    bool hasCode(long code) const;
    // The five-character SQLSTATE; empty for this layer's own errors.
    const QString& sqlState() const { return sqlState_; }
    // The attachment is gone (network failure, server shutdown, attachment
    // killed): nothing more can be sent on it.
    bool connectionLost() const { return connectionLost_; }
    // Another transaction holds what the statement wanted to change (update
    // conflict, deadlock, lock conflict or lock timeout): the same statement
    // may succeed once that transaction has ended.
    bool lockConflict() const;
    // A statement meant for one row met more ("multiple rows in singleton
    // select").
    bool moreThanOneRow() const;

private:
    QString message_;
    QByteArray utf8_;
    std::vector<long> codes_;
    QString sqlState_;
    bool connectionLost_;
};
