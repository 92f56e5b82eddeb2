#include "Windows1252.h"

#include <AnsiCodec.h>

#include <string_view>

QString Windows1252::decode(const QByteArray& bytes)
{
    const std::string utf8 = AnsiCodec::toUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QByteArray Windows1252::encode(const QString& text, bool* lossless)
{
    const QByteArray utf8 = text.toUtf8();
    const std::string ansi
        = AnsiCodec::fromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), lossless);
    return QByteArray(ansi.data(), static_cast<qsizetype>(ansi.size()));
}
