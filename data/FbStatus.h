#pragma once

#include <firebird/Interface.h>

#include <QString>

// A status for the client library's calls that turns an error into a
// DatabaseError on the spot. Errors of statements carry the server's text
// after "SQL Server Error: "; errors of attaching carry the client
// library's text alone.
class FbStatus : public Firebird::BaseStatusWrapper<FbStatus> {
public:
    enum class Context { Connect, Statement };

    explicit FbStatus(Context context = Context::Statement);
    ~FbStatus();
    FbStatus(const FbStatus&) = delete;
    FbStatus& operator=(const FbStatus&) = delete;

    static void checkException(FbStatus* status);

    // The text the client library gives for a status vector.
    static QString format(Firebird::IStatus* status);
    static bool isConnectionLost(const intptr_t* errors);

private:
    [[noreturn]] void raise();
    Context context_;
};
