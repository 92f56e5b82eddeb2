/*
 * Tries the keys in order and reads the directory from the first that opens, leaving the registry
 * object with that key closed.
 */
#include "InstallationDirectory.h"

#include "Registry.h"

InstallationDirectory::Result InstallationDirectory::find(Registry& registry,
                                                          const std::array<std::string_view, 3>& keys)
{
    Result result;
    for (std::string_view key : keys) {
        if (registry.openKeyReadOnly(std::string(key))) {
            result.keyFound = true;
            break;
        }
    }
    if (!result.keyFound)
        return result;
    // The caller's registry object outlives a throw, so the key is closed first.
    try {
        result.directory = registry.readString(std::string(kValueName));
    } catch (...) {
        registry.closeKey();
        throw;
    }
    registry.closeKey();
    return result;
}
