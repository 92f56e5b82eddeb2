#pragma once

#include <firebird/Interface.h>

#include "RequestWatch.h"

#include <QString>

// A status for the client library's calls that turns an error into a
// DatabaseError on the spot. Errors of statements carry the server's text
// after "SQL Server Error: "; errors of attaching carry the client
// library's text alone.
class FbStatus : public Firebird::BaseStatusWrapper<FbStatus> {
public:
    enum class Context { Connect, Statement };

    explicit FbStatus(Context context = Context::Statement);
    // A status for the calls on one attachment: each call is timed by its
    // watch, and one the watch gave up on raises a lost connection that
    // says so.
    explicit FbStatus(RequestWatch* watch, Context context = Context::Statement);
    ~FbStatus();
    FbStatus(const FbStatus&) = delete;
    FbStatus& operator=(const FbStatus&) = delete;

    // Called by the client library's wrappers before and after each call.
    using BaseStatusWrapper::clearException;
    static void clearException(FbStatus* status);
    static void checkException(FbStatus* status);

    // Runs a call that may go to the server through the attachment's watch
    // (see RequestWatch::run); any other call runs as it is.
    template <typename Call>
    void call(Call&& c)
    {
        if (watch_)
            watch_->run(c);
        else
            c();
    }

    // The text the client library gives for a status vector.
    static QString format(Firebird::IStatus* status);
    static bool isConnectionLost(const intptr_t* errors);
    // What a call given up by its watch says first: how long it waited
    // with no answer, and whether the server could be asked about it.
    static QString givenUpText(const Watchdog::Abandon& abandon);

private:
    [[noreturn]] void raise();
    Context context_;
    RequestWatch* watch_ = nullptr;
};
