#include "Application.h"
#include "Program.h"
#include "TerminationSignals.h"

#include <BatchCommand.h>
#include <ErrorLog.h>
#include <FbClient.h>
#include <LaunchArguments.h>
#include <Texts.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// What the client library's shutdown may take: it closes links it holds,
// in milliseconds, unless a thread is still inside it.
constexpr int kShutdownSeconds = 5;

// A worker left behind by a given-up attach may stay inside the client
// library, and its shutdown would wait for it with no end: past the bound
// the program ends as it would have, and the log says so.
int shutDown(int exitCode)
{
    FbClient::shutdown(std::chrono::seconds(kShutdownSeconds), [exitCode] {
        ErrorLog::append(Texts::exitNotWaitedFor(kShutdownSeconds));
        std::_Exit(exitCode);
    });
    return exitCode;
}
} // namespace

int main(int argc, char** argv)
{
    // Before any thread starts, so that every thread inherits the block and
    // the signals reach the program only through its own descriptor.
    TerminationSignals::blockInEveryThread();
    // A list of changes from the command line: no window, no display. Its
    // arguments hold no password.
    const std::vector<std::string> arguments(argv, argv + argc);
    if (BatchCommand::wanted(arguments)) {
        QCoreApplication core(argc, argv);
        TerminationSignals ending;
        return shutDown(BatchCommand::run(arguments, [&ending] { return ending.takeReceived(); }));
    }
    // Read before the application object exists: it removes the options it
    // knows (-style, -reverse, ...) from argv, and a password may look like
    // one.
    LaunchArguments launchArguments(argc, argv);
    // Any local user can list a process's command line: the password goes.
    launchArguments.blankPasswordInProcessArguments();

    Application app(argc, argv);
    return shutDown(Program::run(app.waits(), launchArguments));
}
