/*
 * Turns a column's bytes into text and back by character set id, and measures them. Both
 * directions choose between UTF-8, Latin-1 and, for any other id, Windows-1252. Encoding is
 * strict: a character without bytes in the set makes the whole result empty instead of being
 * replaced.
 */
#include "CharacterSet.h"

#include "Windows1252.h"

namespace {

bool isUtf8Set(unsigned charSet)
{
    return charSet == CharacterSet::kUtf8 || charSet == CharacterSet::kUnicodeFss;
}

// The check comes first because toLatin1 does not report characters it cannot hold. "é" (0xE9)
// passes with highest 0xFF and is refused with 0x7F.
std::optional<QByteArray> latin1(const QString& text, char16_t highest)
{
    for (const QChar c : text)
        if (c.unicode() > highest)
            return std::nullopt;
    return text.toLatin1();
}

} // namespace

QString CharacterSet::decode(const QByteArray& bytes, unsigned charSet)
{
    if (isUtf8Set(charSet))
        return QString::fromUtf8(bytes);
    if (charSet == kIso8859_1 || charSet == kOctets || charSet == kAscii)
        return QString::fromLatin1(bytes);
    return Windows1252::decode(bytes);
}

std::optional<QByteArray> CharacterSet::encode(const QString& text, unsigned charSet)
{
    if (isUtf8Set(charSet)) {
        // A lone surrogate has no UTF-8 form.
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A valid pair takes two positions, so its low half is skipped; otherwise it would be
            // refused as a lone surrogate.
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            else if (text[i].isSurrogate())
                return std::nullopt;
        }
        return text.toUtf8();
    }
    if (charSet == kIso8859_1 || charSet == kOctets)
        return latin1(text, 0xFF);
    if (charSet == kAscii)
        return latin1(text, 0x7F);
    bool lossless = true;
    QByteArray bytes = Windows1252::encode(text, &lossless);
    if (!lossless)
        return std::nullopt;
    return bytes;
}

unsigned CharacterSet::maxBytesPerChar(unsigned charSet)
{
    if (charSet == kUtf8)
        return 4;
    if (charSet == kUnicodeFss)
        return 3;
    return 1;
}

qsizetype CharacterSet::length(const QByteArray& bytes, unsigned charSet)
{
    if (!isUtf8Set(charSet))
        return bytes.size();
    qsizetype n = 0;
    // Continuation bytes (binary 10xxxxxx) are not counted, so "é", stored as C3 A9, is one
    // character.
    for (const char b : bytes)
        if ((static_cast<unsigned char>(b) & 0xC0) != 0x80)
            ++n;
    return n;
}
