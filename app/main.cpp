#include "Application.h"
#include "Program.h"
#include "TerminationSignals.h"

#include <FbClient.h>
#include <LaunchArguments.h>

#include <QString>
#include <QStringList>

int main(int argc, char** argv)
{
    // Before any thread starts, so that every thread inherits the block and
    // the signals reach the program only through its own descriptor.
    TerminationSignals::blockInEveryThread();
    // Read before the application object exists: it removes the options it
    // knows (-style, -reverse, ...) from argv, and a password may look like
    // one.
    LaunchArguments launch(argc, argv);
    QStringList launchArguments{argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString()};
    if (launch.launchMode())
        launchArguments << QString::fromStdString(launch.server()) << QString::fromStdString(launch.user())
                        << QString::fromStdString(launch.password()) << QString::fromStdString(launch.company());
    // Any local user can list a process's command line: the password goes.
    launch.blankPasswordInProcessArguments();

    Application app(argc, argv);
    const int exitCode = Program::run(launchArguments);
    FbClient::shutdown();
    return exitCode;
}
