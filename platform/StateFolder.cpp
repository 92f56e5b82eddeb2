/*
 * Works out the per-user state folder from the environment, trying sources in order of preference
 * and returning an empty string when none serves.
 */
#include "StateFolder.h"

#include <cstdlib>
#include <filesystem>

#ifdef _WIN32
#include "WideText.h"

#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#ifdef _WIN32

std::string StateFolder::path()
{
    // Read as wide text, so a user name outside the ANSI code page survives into the UTF-8 result.
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !*local)
        return {};
    return WideText::toUtf8((std::filesystem::path(local) / L"modfactura").wstring());
}

#else

std::string StateFolder::path()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return (std::filesystem::path(state) / "modfactura").string();
    std::string home;
    // An unset or empty HOME falls through to the user's password entry. The text is copied
    // because getpwuid returns storage that later calls may overwrite.
    if (const char* h = std::getenv("HOME"); h && *h)
        home = h;
    else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        home = entry->pw_dir;
    if (home.empty())
        return {};
    return (std::filesystem::path(home) / ".local" / "state" / "modfactura").string();
}

#endif
