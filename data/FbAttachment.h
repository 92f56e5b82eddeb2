#pragma once

#include "FbForward.h"
#include "Watchdog.h"

#include <LinkSockets.h>

#include <QByteArray>

#include <memory>
#include <set>
#include <string>

class RequestWatch;
class Waits;

// Owns one attachment to a database; detaches in the destructor.
class FbAttachment {
public:
    struct Options {
        // UTF-8, all four.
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
        // The watch's interval, in seconds: a request on a remote link that
        // had no answer for that long makes the watch ask the server whether
        // the attachment still works on it, and it is given up from the
        // client's side when not (Watchdog). The attach waits for it or
        // the connect timeout, the longer. 0: no watch.
        int requestTimeout = 0;
        // true: the attach asks the server for the attachment's id (with the
        // database's dialect, in one round trip) before it returns, so that
        // the watch knows what to ask about from the first request on.
        // false: the caller tells the watch itself, from a statement it
        // runs anyway (Watchdog::setAttachmentId).
        bool learnId = true;
    };

    // waits: the program's, whose hook keeps the window painting while the
    // attach or a call waits on the link; none: every call runs where it is
    // made. question: what asks the server whether the attachment still
    // works on a request unanswered for the interval; none: such a request
    // is given up without asking (the question's own connection).
    explicit FbAttachment(const Options& options, Waits* waits = nullptr, Watchdog::QuestionMaker question = {});
    ~FbAttachment();
    FbAttachment(const FbAttachment&) = delete;
    FbAttachment& operator=(const FbAttachment&) = delete;

    Firebird::IAttachment* get() const { return attachment_; }
    // Watches the calls on this attachment; its statuses take it.
    RequestWatch* watch() const { return watch_.get(); }
    // The dialect statements are prepared in.
    int dialect() const { return dialect_; }
    // The dialect the database was created in: in 1, what the database
    // calls a DATE is a TIMESTAMP column. Asked of the server (one round
    // trip) the first time it is needed, then kept.
    int databaseDialect();
    // One round trip to the server; DatabaseError when the attachment is gone.
    void ping();
    // The link was closed from the server's side (a server that restarted,
    // a link cut) since the last answer: known without a word to the server.
    bool linkClosed() const;
    // Forgets the attachment without a word to the server: for the end of
    // the process, which closes the link with the client library.
    void abandon();

private:
    void detach();

    Firebird::IAttachment* attachment_ = nullptr;
    std::unique_ptr<RequestWatch> watch_;
    // The sockets the attach opened: the link's.
    std::set<std::string> sockets_;
    // The same sockets, held for the watch to shut down when it gives the
    // link up.
    LinkSockets link_;
    int dialect_;
    int databaseDialect_ = 0; // 0: not asked yet
};
