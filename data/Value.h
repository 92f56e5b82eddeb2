#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <variant>

// Text the database keeps apart from its row (a blob), read from the
// server only when its bytes are first asked for.
class StoredText {
public:
    virtual ~StoredText() = default;
    virtual QByteArray bytes() = 0;
};

// One value as the database holds it: NULL, an integer, text bytes in the
// column's character set, a date, an exact decimal (a scaled integer, never
// a double), a floating-point number, a time of day or a timestamp to
// 1/10,000 s, a boolean, or the bytes of a type the program does not read.
// Text typed by the operator is kept as such until it meets the column it
// is written to or compared with, which decides its bytes.
class Value {
public:
    Value() = default; // NULL

    static constexpr quint32 kTicksPerDay = 864000000; // 1/10,000 s

    static Value integer(qint64 v);
    static Value text(QByteArray bytes);
    static Value date(QDate d);
    static Value numeric(qint64 scaled, int scale);
    static Value floating(double v);
    static Value time(quint32 ticks);
    static Value timestamp(QDate d, quint32 ticks);
    static Value boolean(bool v);
    static Value raw(QByteArray bytes);
    static Value typed(QString text);
    // Text read when first asked for; copies share the one read.
    static Value stored(std::shared_ptr<StoredText> text);

    bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool isInteger() const { return std::holds_alternative<qint64>(v_); }
    bool isText() const { return std::holds_alternative<QByteArray>(v_) || std::holds_alternative<Stored>(v_); }
    bool isDate() const { return std::holds_alternative<QDate>(v_); }
    bool isNumeric() const { return std::holds_alternative<Decimal>(v_); }
    bool isFloating() const { return std::holds_alternative<double>(v_); }
    bool isTime() const { return std::holds_alternative<Time>(v_); }
    bool isTimestamp() const { return std::holds_alternative<Timestamp>(v_); }
    bool isBoolean() const { return std::holds_alternative<bool>(v_); }
    bool isRaw() const { return std::holds_alternative<Raw>(v_); }
    bool isTyped() const { return std::holds_alternative<QString>(v_); }

    qint32 toInt() const;
    qint64 toInt64() const;
    // Text bytes, or the bytes of a type the program does not read.
    QByteArray bytes() const;
    // A date, or a timestamp's date.
    QDate toDate() const;
    qint64 scaled() const;
    int scale() const;
    double toDouble() const;
    // Time of day in 1/10,000 s, of a time or a timestamp.
    quint32 ticks() const;
    bool toBool() const;
    QString typedText() const;

    // The value written as the database would read it back: digits for
    // numbers, ISO for dates and times, the bytes for text; empty for NULL.
    QByteArray toSqlText() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    struct Decimal {
        qint64 scaled = 0;
        int scale = 0;
        friend bool operator==(const Decimal&, const Decimal&) = default;
    };
    struct Time {
        quint32 ticks = 0;
        friend bool operator==(const Time&, const Time&) = default;
    };
    struct Timestamp {
        QDate date;
        quint32 ticks = 0;
        friend bool operator==(const Timestamp&, const Timestamp&) = default;
    };
    struct Raw {
        QByteArray bytes;
        friend bool operator==(const Raw&, const Raw&) = default;
    };
    struct Stored {
        std::shared_ptr<StoredText> text;
        // The same stored text; other comparisons read it (operator==).
        friend bool operator==(const Stored& a, const Stored& b) { return a.text == b.text; }
    };
    std::variant<std::monostate, qint64, QByteArray, QDate, Decimal, double, Time, Timestamp, bool, Raw, QString, Stored> v_;
};
