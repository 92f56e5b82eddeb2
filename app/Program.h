#pragma once

class LaunchArguments;
class Waits;

// The program's life inside the application object: the data module first,
// then the main window, then the loop until the window closes; the window
// is destroyed before the data module, which closes the connection.
class Program {
public:
    // waits: the application's, for the data module's connection.
    // launchArguments: as main read them from the process, before the
    // application object existed. Gives the loop's exit code, 0 once the
    // window closed.
    static int run(Waits& waits, const LaunchArguments& launchArguments);
};
