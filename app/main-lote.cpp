#include "ClientShutdown.h"
#include "TerminationSignals.h"

#include <BatchCommand.h>
#include <LaunchArguments.h>

#include <QCoreApplication>

// `modfactura-lote`: a list of changes from the command line, started by
// `modfactura` with its own arguments. No window, no display, none of the
// window's libraries; its arguments hold no password.
int main(int argc, char** argv)
{
    // Before any thread starts, as for the window.
    TerminationSignals::blockInEveryThread();
    const std::vector<std::string> arguments = LaunchArguments::processArguments(argc, argv);
    QCoreApplication core(argc, argv);
    TerminationSignals ending;
    return ClientShutdown::end(BatchCommand::run(arguments, [&ending] { return ending.takeReceived(); }));
}
