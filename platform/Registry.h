#pragma once

#include "RegistryValue.h"

#include <memory>
#include <optional>
#include <string>

#ifndef _WIN32
class RegFile;
#endif

// Read-only access to HKEY_LOCAL_MACHINE in the view of 32-bit programs.
// On Windows it is the system registry (KEY_READ | KEY_WOW64_32KEY); on
// other systems it is the export file named by RegFile::defaultPath(), read
// when the Registry is made. Names and texts are UTF-8.
class Registry {
public:
    Registry();
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Opens an existing key (`\Software\Ovrin\Valmora2011` or without the
    // leading backslash) and makes it the current key; never creates one.
    // Closes the previous current key first. Returns whether it opened.
    bool openKeyReadOnly(const std::string& path);
    void closeKey();
    bool hasCurrentKey() const;

    // Value of the current key, or nothing when there is no current key or
    // no such value. Throws RegistryError when the value exists but cannot
    // be read.
    std::optional<RegistryValue> value(const std::string& name) const;
    bool valueExists(const std::string& name) const;

    // A text value as stored (REG_EXPAND_SZ is not expanded); "" when the
    // value is absent or empty. Throws RegistryError for a value of another
    // kind.
    std::string readString(const std::string& name) const;

private:
#ifdef _WIN32
    void* key_ = nullptr; // HKEY
#else
    std::shared_ptr<const RegFile> file_;
    const void* key_ = nullptr; // const RegFile::Values*
#endif
};
