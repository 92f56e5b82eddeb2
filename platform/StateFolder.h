#pragma once

#include <string>

// The user's own folder for what the program keeps between runs on this
// machine: $XDG_STATE_HOME/modfactura (by default ~/.local/state/modfactura)
// and, on Windows, %LOCALAPPDATA%\modfactura. The folder is not made here.
class StateFolder {
public:
    // UTF-8; empty when neither the variables nor a home folder are known.
    // A relative XDG_STATE_HOME is ignored, as the XDG rules say.
    static std::string path();
};
