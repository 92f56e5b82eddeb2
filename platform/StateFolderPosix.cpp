/*
 * Finds the state folder from XDG_STATE_HOME, else under the home folder.
 */
#include "StateFolder.h"

#include <cstdlib>
#include <filesystem>

#include <pwd.h>
#include <unistd.h>

std::string StateFolder::path()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return (std::filesystem::path(state) / "modfactura").string();
    std::string home;
    // HOME wins over the password entry; with HOME=/home/ana the result is
    // /home/ana/.local/state/modfactura.
    if (const char* h = std::getenv("HOME"); h && *h)
        home = h;
    else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        home = entry->pw_dir;
    // Also catches a password entry whose home field is blank.
    if (home.empty())
        return {};
    return (std::filesystem::path(home) / ".local" / "state" / "modfactura").string();
}
