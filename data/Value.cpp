/*
 * Builds, reads, writes out and compares values held in a variant with one alternative per kind.
 * The factories pick the alternative, and a default Value is NULL. The readers test for the kinds
 * they can convert and mostly fall back to zero or an empty result for the others; toInt64 instead
 * throws on text that is not a whole number. Stored text is fetched through its shared object only
 * when a reader or a comparison needs its bytes.
 */
#include "Value.h"

#include "DatabaseError.h"

#include <cstring>

Value Value::integer(qint64 v)
{
    Value r;
    r.v_ = v;
    return r;
}

Value Value::text(QByteArray bytes)
{
    Value r;
    r.v_ = std::move(bytes);
    return r;
}

// The pointer must be set: the readers go through it without a check.
Value Value::stored(std::shared_ptr<StoredText> text)
{
    Value r;
    r.v_ = Stored{std::move(text)};
    return r;
}

Value Value::date(QDate d)
{
    Value r;
    // An invalid date leaves the value NULL, so a value that says isDate() holds a real date.
    if (d.isValid())
        r.v_ = d;
    return r;
}

// The value is scaled divided by ten to the power of scale: numeric(12345, 2) is 123.45.
Value Value::numeric(qint64 scaled, int scale)
{
    Value r;
    r.v_ = Decimal{scaled, scale};
    return r;
}

Value Value::floating(double v)
{
    Value r;
    r.v_ = v;
    return r;
}

Value Value::time(quint32 ticks)
{
    Value r;
    r.v_ = Time{ticks};
    return r;
}

Value Value::timestamp(QDate d, quint32 ticks)
{
    Value r;
    // As with date(), an invalid date makes the whole value NULL and the ticks are dropped.
    if (d.isValid())
        r.v_ = Timestamp{d, ticks};
    return r;
}

Value Value::boolean(bool v)
{
    Value r;
    r.v_ = v;
    return r;
}

Value Value::raw(QByteArray bytes)
{
    Value r;
    r.v_ = Raw{std::move(bytes)};
    return r;
}

Value Value::typed(QString text)
{
    Value r;
    r.v_ = std::move(text);
    return r;
}

qint64 Value::toInt64() const
{
    if (const auto* i = std::get_if<qint64>(&v_))
        return *i;
    if (const auto* d = std::get_if<Decimal>(&v_)) {
        qint64 v = d->scaled;
        // Integer division cuts towards zero: 12345 with scale 2 gives 123, and -199 with scale 2
        // gives -1.
        for (int i = 0; i < d->scale; ++i)
            v /= 10;
        return v;
    }
    if (const auto* b = std::get_if<bool>(&v_))
        return *b ? 1 : 0;
    QByteArray digits;
    if (const auto* t = std::get_if<QByteArray>(&v_))
        digits = *t;
    else if (const auto* st = std::get_if<Stored>(&v_))
        digits = st->text->bytes();
    else if (const auto* s = std::get_if<QString>(&v_))
        digits = s->toUtf8();
    else
        return 0;
    bool ok = false;
    // Spaces around the digits are allowed, a fraction is not: " 42 " gives 42, "1.5" throws.
    const qint64 v = digits.trimmed().toLongLong(&ok);
    if (ok)
        return v;
    throw DatabaseError(QStringLiteral("'%1' no es un número entero válido").arg(QString::fromLatin1(digits)));
}

// Converts as toInt64 does, its exception included; meant for values that fit in 32 bits.
qint32 Value::toInt() const
{
    return static_cast<qint32>(toInt64());
}

QByteArray Value::bytes() const
{
    if (const auto* t = std::get_if<QByteArray>(&v_))
        return *t;
    if (const auto* st = std::get_if<Stored>(&v_))
        return st->text->bytes();
    // Raw bytes come back unchanged here, while toSqlText writes them as hexadecimal. Kinds
    // without bytes of their own fall through to their written form.
    if (const auto* r = std::get_if<Raw>(&v_))
        return r->bytes;
    return toSqlText();
}

QDate Value::toDate() const
{
    if (const auto* d = std::get_if<QDate>(&v_))
        return *d;
    if (const auto* t = std::get_if<Timestamp>(&v_))
        return t->date;
    return {};
}

// Goes with scale(): an integer counts as a decimal of scale 0, so 42 reads as 42 and 0.
qint64 Value::scaled() const
{
    if (const auto* d = std::get_if<Decimal>(&v_))
        return d->scaled;
    if (const auto* i = std::get_if<qint64>(&v_))
        return *i;
    return 0;
}

int Value::scale() const
{
    if (const auto* d = std::get_if<Decimal>(&v_))
        return d->scale;
    return 0;
}

double Value::toDouble() const
{
    if (const auto* d = std::get_if<double>(&v_))
        return *d;
    if (const auto* n = std::get_if<Decimal>(&v_)) {
        // Goes through binary floating point, so the result may be only the nearest double to the
        // exact decimal.
        double v = static_cast<double>(n->scaled);
        for (int i = 0; i < n->scale; ++i)
            v /= 10;
        return v;
    }
    if (const auto* i = std::get_if<qint64>(&v_))
        return static_cast<double>(*i);
    return 0;
}

quint32 Value::ticks() const
{
    if (const auto* t = std::get_if<Time>(&v_))
        return t->ticks;
    if (const auto* t = std::get_if<Timestamp>(&v_))
        return t->ticks;
    return 0;
}

bool Value::toBool() const
{
    if (const auto* b = std::get_if<bool>(&v_))
        return *b;
    return false;
}

QString Value::typedText() const
{
    if (const auto* s = std::get_if<QString>(&v_))
        return *s;
    return {};
}

namespace {

// Ticks are 1/10,000 s: 452965000 is 45296 whole seconds and 5000 ticks, written 12:34:56.5000.
QByteArray timeText(quint32 ticks)
{
    const quint32 seconds = ticks / 10000;
    return QString::asprintf("%02u:%02u:%02u.%04u", seconds / 3600, seconds / 60 % 60, seconds % 60,
                           ticks % 10000).toLatin1();
}

} // namespace

QByteArray Value::toSqlText() const
{
    if (const auto* i = std::get_if<qint64>(&v_))
        return QByteArray::number(*i);
    if (const auto* t = std::get_if<QByteArray>(&v_))
        return *t;
    if (const auto* st = std::get_if<Stored>(&v_))
        return st->text->bytes();
    if (const auto* d = std::get_if<QDate>(&v_))
        return d->toString(Qt::ISODate).toLatin1();
    if (const auto* n = std::get_if<Decimal>(&v_)) {
        const bool negative = n->scaled < 0;
        // Unsigned so that the most negative value still has digits.
        quint64 magnitude = negative ? 0 - static_cast<quint64>(n->scaled)
                                     : static_cast<quint64>(n->scaled);
        QByteArray digits = QByteArray::number(magnitude);
        if (n->scale > 0) {
            // Pads with zeros until one digit stands before the point: 5 with scale 2 becomes
            // "005", then "0.05". The sign is added last, so it does not count as a digit here.
            if (digits.size() <= n->scale)
                digits.prepend(QByteArray(n->scale - digits.size() + 1, '0'));
            digits.insert(digits.size() - n->scale, '.');
        }
        return negative ? "-" + digits : digits;
    }
    // Seventeen significant digits are enough for any finite double to be read back exactly.
    if (const auto* f = std::get_if<double>(&v_))
        return QByteArray::number(*f, 'g', 17);
    if (const auto* t = std::get_if<Time>(&v_))
        return timeText(t->ticks);
    if (const auto* t = std::get_if<Timestamp>(&v_))
        return t->date.toString(Qt::ISODate).toLatin1() + ' ' + timeText(t->ticks);
    if (const auto* b = std::get_if<bool>(&v_))
        return *b ? "TRUE" : "FALSE";
    if (const auto* r = std::get_if<Raw>(&v_))
        return r->bytes.toHex();
    if (const auto* s = std::get_if<QString>(&v_))
        return s->toUtf8();
    return {};
}

bool operator==(const Value& a, const Value& b)
{
    // Floating-point values are the same when their bits are: a value read
    // is found again as it was, -0 and NaN included.
    if (const auto* x = std::get_if<double>(&a.v_)) {
        const auto* y = std::get_if<double>(&b.v_);
        // Comparing bits makes 0.0 and -0.0 different, and a NaN equal to a copy of itself.
        return y && std::memcmp(x, y, sizeof *x) == 0;
    }
    // Stored text is the same as itself unread; against anything else it
    // is text like any other.
    const bool storedA = std::holds_alternative<Value::Stored>(a.v_);
    const bool storedB = std::holds_alternative<Value::Stored>(b.v_);
    if (storedA || storedB) {
        // Copies that share one stored text match here by pointer, without a read from the server.
        if (a.v_ == b.v_)
            return true;
        // The kind tests come first, so comparing stored text with NULL or a number is false
        // without fetching it.
        return a.isText() && b.isText() && a.bytes() == b.bytes();
    }
    // The kinds must match: integer 1 differs from decimal 1. Decimals compare digits and scale,
    // so 1.0 and 1.00 differ too. Two NULLs are equal, unlike in SQL.
    return a.v_ == b.v_;
}
