/*
 * Builds the state folder's path from LOCALAPPDATA, kept wide until the final conversion to UTF-8.
 */
#include "StateFolder.h"

#include "WideText.h"

#include <cstdlib>
#include <filesystem>

#include <windows.h>

std::string StateFolder::path()
{
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !*local)
        return {};
    return WideText::toUtf8((std::filesystem::path(local) / L"modfactura").wstring());
}
