#pragma once

#include <array>
#include <string>
#include <string_view>

class Registry;

// Where the suite is installed: the text value `Directorio` of the first of
// its keys under HKEY_LOCAL_MACHINE that opens. A key that opens wins even
// without `Directorio` (the directory is then empty); later keys are not
// tried.
class InstallationDirectory {
public:
    static constexpr std::array<std::string_view, 3> kKeys = {
        "\\Software\\Ovrin\\Valmora2010",
        "\\Software\\Ovrin\\Valmora2011",
        "\\Software\\Ovrin\\ValmoraERP",
    };
    static constexpr std::string_view kValueName = "Directorio";

    struct Result {
        bool keyFound = false;  // false: none of the keys opened, tell the operator
        std::string directory;  // UTF-8; empty when absent, empty or no key
    };

    // Throws RegistryError when `Directorio` is not a text. The key is
    // closed again in every case. `keys` is for tests.
    static Result find(Registry& registry, const std::array<std::string_view, 3>& keys = kKeys);
};
