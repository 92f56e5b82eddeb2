#include "DisplayFormat.h"

#include "Value.h"

#include <QLocale>
#include <QRegularExpression>

QLocale DisplayFormat::dateLocale()
{
    const QLocale workstation;
    if (workstation.language() == QLocale::Spanish)
        return workstation;
    static const QLocale spain(QLocale::Spanish, QLocale::Spain);
    return spain;
}

QString DisplayFormat::shortDateFormat()
{
    // Asked for every date shown: the last answer is kept for as long as
    // the workstation's format stays the same.
    static QString lastRegional;
    static QString lastFormat;
    const QString regional = dateLocale().dateFormat(QLocale::ShortFormat);
    if (regional != lastRegional || lastFormat.isEmpty()) {
        QString format = regional;
        // The workstation may write two-digit years; this program never does.
        static const QRegularExpression years(QStringLiteral("y+"));
        format.replace(years, QStringLiteral("yyyy"));
        lastRegional = regional;
        lastFormat = format;
    }
    return lastFormat;
}

QString DisplayFormat::date(QDate date)
{
    return date.isValid() ? dateLocale().toString(date, shortDateFormat()) : QString();
}

QDate DisplayFormat::parseDate(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString format = shortDateFormat();
    const QLocale locale = dateLocale();
    QDate d = locale.toDate(trimmed, format);
    if (d.isValid())
        return d;
    // Two digits typed for the year mean this century, never the 1900s.
    QString twoDigits = format;
    twoDigits.replace(QStringLiteral("yyyy"), QStringLiteral("yy"));
    d = locale.toDate(trimmed, twoDigits);
    if (d.isValid() && d.year() < 2000)
        d = d.addYears(100);
    return d;
}

QString DisplayFormat::number(const Value& value, const QString& mask)
{
    if (value.isNull())
        return {};
    const int scale = value.isNumeric() ? value.scale() : 0;
    const qint64 scaled = value.scaled();
    const bool negative = scaled < 0;
    quint64 magnitude = negative ? 0 - static_cast<quint64>(scaled) : static_cast<quint64>(scaled);
    quint64 divisor = 1;
    for (int i = 0; i < scale; ++i)
        divisor *= 10;
    const quint64 whole = magnitude / divisor;
    QString fraction = QString::number(magnitude % divisor).rightJustified(scale, QLatin1Char('0'));

    const QLocale locale;
    int wantDecimals = scale;
    bool grouping = false;
    if (!mask.isEmpty()) {
        const qsizetype dot = mask.indexOf(QLatin1Char('.'));
        wantDecimals = dot < 0 ? 0 : static_cast<int>(mask.size() - dot - 1);
        grouping = mask.contains(QLatin1Char(','));
    }
    // Only ever pads or drops zeros the mask has no room for; amounts here
    // carry at most the two decimals the masks show.
    if (wantDecimals > scale)
        fraction += QString(wantDecimals - scale, QLatin1Char('0'));
    else
        fraction.truncate(wantDecimals);

    QString digits = QString::number(whole);
    if (grouping) {
        for (qsizetype pos = digits.size() - 3; pos > 0; pos -= 3)
            digits.insert(pos, locale.groupSeparator());
    }
    // "#,###.00" leaves the integer part empty for amounts below one.
    if (!mask.isEmpty() && whole == 0 && mask.startsWith(QLatin1Char('#')))
        digits.clear();
    QString out = digits;
    if (wantDecimals > 0)
        out += locale.decimalPoint() + fraction;
    return negative ? QLatin1Char('-') + out : out;
}
