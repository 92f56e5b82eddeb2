#pragma once

#include <string>
#include <string_view>

// The suite's workstations and its company databases speak Windows-1252 (the
// "ANSI code page"); the rest of this program speaks UTF-8. These two
// functions are the one place where the two meet.
class AnsiCodec {
public:
    // Windows-1252 bytes to UTF-8. The five bytes that Windows-1252 leaves
    // undefined map to the C1 control characters of the same number, as
    // Windows itself does, so that every byte survives a round trip.
    static std::string toUtf8(std::string_view ansi);
    // The code point of one Windows-1252 byte, by the same rule.
    static char32_t codePoint(unsigned char byte);

    // UTF-8 to Windows-1252. A character with no Windows-1252 byte becomes
    // '?' and sets *lossless to false (when given); malformed UTF-8 is
    // treated the same way, byte by byte.
    static std::string fromUtf8(std::string_view utf8, bool* lossless = nullptr);

    // Appends one code point as UTF-8.
    static void appendUtf8(std::string& out, char32_t codePoint);
    // Whether the bytes are well-formed UTF-8 (no overlong two-byte forms,
    // nothing past U+10FFFF's lead bytes).
    static bool isUtf8(std::string_view bytes);
};
