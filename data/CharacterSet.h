#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A column's character set, by the database's id: how its bytes read as
// text and how the operator's text becomes its bytes. A set this program
// does not know reads as Windows-1252, as columns without one (NONE) do:
// the suite's clients store Windows-1252 there.
class CharacterSet {
public:
    static constexpr unsigned kNone = 0;
    static constexpr unsigned kOctets = 1;
    static constexpr unsigned kAscii = 2;
    static constexpr unsigned kUnicodeFss = 3;
    static constexpr unsigned kUtf8 = 4;
    static constexpr unsigned kIso8859_1 = 21;
    static constexpr unsigned kWin1252 = 53;

    static QString decode(const QByteArray& bytes, unsigned charSet);
    // The text's bytes in the set; none when a character has no bytes there.
    static std::optional<QByteArray> encode(const QString& text, unsigned charSet);
    // Bytes a column of the set gives each character.
    static unsigned maxBytesPerChar(unsigned charSet);
    // Characters in the bytes of a text of the set.
    static qsizetype length(const QByteArray& bytes, unsigned charSet);
    // The byte that fills a CHAR column of the set.
    static char padding(unsigned charSet) { return charSet == kOctets ? '\0' : ' '; }
};
