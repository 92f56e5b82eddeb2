#pragma once

#include <cstdint>
#include <string>

// Kinds of registry data, numbered as Windows numbers them (REG_SZ = 1, ...),
// so that a kind this program does not name still round-trips as a number.
enum class RegistryValueType : std::uint32_t {
    None = 0,
    String = 1,        // REG_SZ
    ExpandString = 2,  // REG_EXPAND_SZ
    Binary = 3,        // REG_BINARY
    DWord = 4,         // REG_DWORD (little-endian)
    DWordBigEndian = 5,
    Link = 6,
    MultiString = 7,   // REG_MULTI_SZ
    QWord = 11,        // REG_QWORD
};

// One value of a registry key. For String and ExpandString `data` is the
// text in UTF-8 without its terminating NUL; for every other kind it holds
// the stored bytes as they are (a DWord is four little-endian bytes).
struct RegistryValue {
    RegistryValueType type = RegistryValueType::None;
    std::string data;

    bool isString() const
    {
        return type == RegistryValueType::String || type == RegistryValueType::ExpandString;
    }
};
