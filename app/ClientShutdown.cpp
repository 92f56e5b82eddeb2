/*
 * Gives the client library's shutdown a time bound and a way out through std::_Exit, which runs no
 * destructors.
 */
#include "ClientShutdown.h"

#include <ErrorLog.h>
#include <FbClient.h>
#include <Texts.h>

#include <chrono>
#include <cstdlib>

int ClientShutdown::end(int exitCode)
{
    FbClient::shutdown(std::chrono::seconds(kSeconds), [exitCode] {
        ErrorLog::append(Texts::exitNotWaitedFor(kSeconds));
        std::_Exit(exitCode);
    });
    return exitCode;
}
