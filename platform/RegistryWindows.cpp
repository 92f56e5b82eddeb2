#include "Registry.h"

#include "RegistryError.h"
#include "WideText.h"

#include <vector>

#include <windows.h>

Registry::Registry() = default;

bool Registry::openKeyReadOnly(const std::string& path)
{
    closeKey();
    std::string relative = path;
    while (!relative.empty() && relative.front() == '\\')
        relative.erase(0, 1);
    HKEY key = nullptr;
    // The suite is a 32-bit program: on 64-bit Windows its keys live in the
    // WOW6432Node view, which KEY_WOW64_32KEY selects.
    const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideText::fromUtf8(relative).c_str(), 0,
                                  KEY_READ | KEY_WOW64_32KEY, &key);
    if (rc != ERROR_SUCCESS)
        return false;
    key_ = key;
    return true;
}

void Registry::closeKey()
{
    if (key_)
        RegCloseKey(static_cast<HKEY>(key_));
    key_ = nullptr;
}

std::optional<RegistryValue> Registry::value(const std::string& name) const
{
    if (!key_)
        return std::nullopt;
    const std::wstring wideName = WideText::fromUtf8(name);
    DWORD type = 0;
    DWORD size = 0;
    LONG rc = RegQueryValueExW(static_cast<HKEY>(key_), wideName.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> buffer;
    // The value may grow between the two calls; ask again until it fits.
    while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
        buffer.resize(size + sizeof(wchar_t));
        DWORD got = size;
        rc = RegQueryValueExW(static_cast<HKEY>(key_), wideName.c_str(), nullptr, &type, buffer.data(), &got);
        if (rc == ERROR_SUCCESS) {
            size = got;
            break;
        }
        size = got;
    }
    if (rc == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    if (rc != ERROR_SUCCESS)
        throw RegistryError("No se pudo leer el valor '" + name + "' del registro");

    RegistryValue result;
    result.type = static_cast<RegistryValueType>(type);
    if (result.isString()) {
        std::wstring text(reinterpret_cast<const wchar_t*>(buffer.data()), size / sizeof(wchar_t));
        // Stored texts end with a NUL, and what follows a NUL is not text.
        if (const auto nul = text.find(L'\0'); nul != std::wstring::npos)
            text.resize(nul);
        result.data = WideText::toUtf8(text);
    } else {
        result.data.assign(reinterpret_cast<const char*>(buffer.data()), size);
    }
    return result;
}
