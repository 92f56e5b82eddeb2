#pragma once

#include "RegistryValue.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

// HKEY_LOCAL_MACHINE as written by the registry editor's export ("REGEDIT4"
// or "Windows Registry Editor Version 5.00"), which stands in for the Windows
// registry on machines that have none.
//
// What is read: [HKEY_LOCAL_MACHINE\...] sections (other roots are skipped),
// [-...] sections removing a key, and values written as "text", dword:,
// hex: and hex(N): (hex(1) and hex(2) become text: UTF-16LE in a 5.00 file,
// Windows-1252 in a REGEDIT4 file, cut at the first NUL), "name"=- removing
// a value, hex lines continued with a trailing backslash, and ; comments.
// The file may be UTF-16LE with its byte-order mark (what regedit writes),
// UTF-8, or Windows-1252 (a file that is not valid UTF-8 is taken as that).
// A file without one of the two headings has no keys; a line that does not
// parse is skipped.
//
// Key and value names match without regard to ASCII case, as on Windows.
// A section creates its parent keys too, as importing it would.
class RegFile {
public:
    // Values of one key by lower-cased name.
    using Values = std::map<std::string, RegistryValue>;

    // $VALMORA_REGISTRY, or /etc/valmora/registry.reg when it is unset or empty.
    static std::string defaultPath();

    // A file that is missing or cannot be read gives a registry with no keys.
    static RegFile load(const std::string& path);
    static RegFile parse(std::string_view bytes);

    // The key as a 32-bit program sees it, `path` relative to
    // HKEY_LOCAL_MACHINE with or without a leading backslash; nullptr when
    // there is no such key. Under Software, the 32-bit view of a 64-bit
    // Windows is Software\WOW6432Node: when the export has the key there it
    // wins; otherwise the key under Software itself is used, as an export
    // from a 32-bit Windows has no WOW6432Node at all.
    const Values* findKey(std::string_view path) const;

    // A value of a key found by findKey, its name matched without regard
    // to ASCII case; nullptr when the key has no such value.
    static const RegistryValue* findValue(const Values& key, std::string_view name);

    std::size_t keyCount() const { return keys_.size(); }

private:
    void parseText(std::string_view text);
    void openSection(std::string_view section);
    void parseValueLine(std::string_view line);
    void addKeyWithParents(const std::string& path);

    std::map<std::string, Values> keys_;
    // Section being read, or none after a section of another root.
    std::string currentKey_;
    bool haveCurrentKey_ = false;
    bool unicodeExport_ = false;
};
