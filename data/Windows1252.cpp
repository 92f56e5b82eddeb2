#include "Windows1252.h"

#include <AnsiCodec.h>

#include <string_view>

QString Windows1252::decode(const QByteArray& bytes)
{
    // Every shown text is decoded here: Latin-1 at once, then the few
    // bytes where Windows-1252 has other characters, all of them in the
    // Basic Multilingual Plane.
    QString text = QString::fromLatin1(bytes);
    for (QChar& c : text) {
        if (c.unicode() >= 0x80 && c.unicode() < 0xA0)
            c = QChar(static_cast<char16_t>(AnsiCodec::codePoint(static_cast<unsigned char>(c.unicode()))));
    }
    return text;
}

QByteArray Windows1252::encode(const QString& text, bool* lossless)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string ansi
        = AnsiCodec::fromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), lossless);
    return QByteArray(ansi.data(), static_cast<qsizetype>(ansi.size()));
}
