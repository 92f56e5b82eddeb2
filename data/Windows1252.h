#pragma once

#include <QByteArray>
#include <QString>

// Qt's side of AnsiCodec: the operator's text as the suite's Windows-1252
// bytes and back, for the places that meet those bytes (columns without a
// character set, connection parameters, the server's texts).
class Windows1252 {
public:
    // Every byte has a character, so the bytes come back unchanged.
    static QString decode(const QByteArray& bytes);
    // A character with no Windows-1252 byte becomes '?' and sets *lossless
    // to false (when given).
    static QByteArray encode(const QString& text, bool* lossless = nullptr);
};
