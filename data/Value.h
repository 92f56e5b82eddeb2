#pragma once

#include <QByteArray>
#include <QDate>
#include <QtGlobal>

#include <variant>

// One value as the database holds it: NULL, an integer, text bytes, a date or
// an exact decimal (a scaled integer, never a double).
class Value {
public:
    Value() = default; // NULL

    static Value integer(qint32 v);
    static Value text(QByteArray bytes);
    static Value date(QDate d);
    static Value numeric(qint64 scaled, int scale);

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool isInteger() const { return std::holds_alternative<qint32>(v_); }
    bool isText() const { return std::holds_alternative<QByteArray>(v_); }
    bool isDate() const { return std::holds_alternative<QDate>(v_); }
    bool isNumeric() const { return std::holds_alternative<Decimal>(v_); }

    qint32 toInt() const;
    QByteArray bytes() const;
    QDate toDate() const;
    qint64 scaled() const;
    int scale() const;

    // The value written as the database would read it back: digits for
    // numbers, ISO for dates, the bytes for text; empty for NULL.
    QByteArray toSqlText() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    struct Decimal {
        qint64 scaled = 0;
        int scale = 0;
        friend bool operator==(const Decimal&, const Decimal&) = default;
    };
    std::variant<std::monostate, qint32, QByteArray, QDate, Decimal> v_;
};
