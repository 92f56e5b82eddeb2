#include "Application.h"
#include "Program.h"

#include <QString>
#include <QStringList>

int main(int argc, char** argv)
{
    // Copied before the application object exists: it removes the options
    // it knows (-style, -reverse, ...) from argv, and a password may look
    // like one.
    QStringList launchArguments;
    for (int i = 0; i < argc; ++i)
        launchArguments << QString::fromLocal8Bit(argv[i]);
    // ---- Launch arguments: read (and blanked in the process's arguments) here, before Application. ----

    Application app(argc, argv);
    return Program::run(launchArguments);
}
