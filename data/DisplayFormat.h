#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

class Value;

// How values read on the workstation: dates in the short date format of
// its Spanish regional settings, with the year always written with four
// digits, and numbers in the suite's display masks such as "#,###.00".
class DisplayFormat {
public:
    // The locale dates are shown and read in: the workstation's own when it
    // is Spanish (es_ES, es_CO, es_MX, ...), else Spain's. The suite's
    // operators write day/month/year wherever the machine was set up in
    // English or left at C.
    static QLocale dateLocale();
    static QString shortDateFormat();
    static QString date(QDate date);
    // Reads a date typed in the short date format; an invalid QDate when
    // the text is no real date. A two-digit year is taken as 20yy.
    static QDate parseDate(const QString& text);
    // A scaled decimal with the mask's decimals and, when the mask has a
    // ",", the locale's thousands separator; an empty mask gives the plain
    // number.
    static QString number(const Value& value, const QString& mask);
};
