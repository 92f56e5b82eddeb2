/*
 * Converts text between Windows-1252 and UTF-8 through one table for the bytes 0x80 to 0x9F,
 * indexed on the way to Unicode and searched by value on the way back; the other bytes equal their
 * code points. Encoding to UTF-8 goes through appendUtf8, while fromUtf8 decodes each sequence
 * itself and asks byteFor for the byte. No state is kept between calls.
 */
#include "AnsiCodec.h"

#include <array>
#include <cstdint>

namespace {

// Code points of bytes 0x80..0x9F; the rest of Windows-1252 is Latin-1.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int byteFor(char32_t cp)
{
    // Code points 0x80 to 0x9F must go on to the table: U+0081 is found there and gives 0x81, but
    // U+0080 is not and gives -1.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp)
            return static_cast<int>(0x80 + i);
    return -1;
}

} // namespace

char32_t AnsiCodec::codePoint(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
}

std::string AnsiCodec::toUtf8(std::string_view ansi)
{
    std::string out;
    // The extra quarter is no upper bound: a byte from 0x80 up becomes two or three, and the
    // string then grows.
    out.reserve(ansi.size() + ansi.size() / 4);
    for (const char byte : ansi) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0xA0)
            appendUtf8(out, kHigh[c - 0x80]);
        else
            appendUtf8(out, c);
    }
    return out;
}

std::string AnsiCodec::fromUtf8(std::string_view utf8, bool* lossless)
{
    std::string out;
    out.reserve(utf8.size());
    bool ok = true;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = 0;
        std::size_t len = 0;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        // A byte that fits no lead pattern, such as a lone 0x80, leaves len at 0 and fails here,
        // as does a sequence the input's end cuts short, before anything past the end is read.
        bool valid = len > 0 && i + len <= utf8.size();
        // Each continuation byte adds six bits: E2 82 AC goes through 0x02 and 0x82 to 0x20AC, for
        // which byteFor gives 0x80.
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        if (!valid) {
            out += '?';
            ok = false;
            // Only one byte is skipped, so what follows is tried afresh: E2 41 gives '?' and then
            // 'A'.
            ++i;
            continue;
        }
        const int b = byteFor(cp);
        if (b < 0) {
            out += '?';
            ok = false;
        } else {
            out += static_cast<char>(b);
        }
        i += len;
    }
    if (lossless)
        *lossless = ok;
    return out;
}

void AnsiCodec::appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool AnsiCodec::isUtf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3;
        else if (c >= 0xF0 && c <= 0xF4) len = 4;
        else return false;
        // Checked before the loop below, which would otherwise read past the end.
        if (i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}
