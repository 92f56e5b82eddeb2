#pragma once

#include <firebird/Interface.h>

#include <QString>

class RequestWatch;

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

    // The text the client library gives for a status vector.
    static QString format(Firebird::IStatus* status);
    static bool isConnectionLost(const intptr_t* errors);

private:
    [[noreturn]] void raise();
    Context context_;
    RequestWatch* watch_ = nullptr;
};
