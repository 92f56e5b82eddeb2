#pragma once

#include <QDate>
#include <QString>

class Value;

// How values read on the workstation: its regional short date format, with
// the year always written with four digits, and numbers in the suite's
// display masks such as "#,###.00".
class DisplayFormat {
public:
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
