#include "Application.h"
#include "ClientShutdown.h"
#include "Program.h"
#include "TerminationSignals.h"

#include <LaunchArguments.h>

// `modfactura-ventana`: the window, started by `modfactura` with its own
// arguments (the four launch arguments, or none).
int main(int argc, char** argv)
{
    // Before any thread starts, so that every thread inherits the block and
    // the signals reach the program only through its own descriptor.
    TerminationSignals::blockInEveryThread();
    // Read before the application object exists: it removes the options it
    // knows (-style, -reverse, ...) from argv, and a password may look like
    // one.
    LaunchArguments launchArguments(argc, argv);
    // Any local user can list a process's command line: the password goes.
    launchArguments.blankPasswordInProcessArguments();

    Application app(argc, argv);
    return ClientShutdown::end(Program::run(app.waits(), launchArguments));
}
