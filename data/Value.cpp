#include "Value.h"

#include "DatabaseError.h"

Value Value::integer(qint32 v)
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

Value Value::date(QDate d)
{
    Value r;
    if (d.isValid())
        r.v_ = d;
    return r;
}

Value Value::numeric(qint64 scaled, int scale)
{
    Value r;
    r.v_ = Decimal{scaled, scale};
    return r;
}

qint32 Value::toInt() const
{
    if (const auto* i = std::get_if<qint32>(&v_))
        return *i;
    if (const auto* d = std::get_if<Decimal>(&v_)) {
        qint64 v = d->scaled;
        for (int i = 0; i < d->scale; ++i)
            v /= 10;
        return static_cast<qint32>(v);
    }
    if (const auto* t = std::get_if<QByteArray>(&v_)) {
        bool ok = false;
        const int v = t->trimmed().toInt(&ok);
        if (ok)
            return v;
        throw DatabaseError(QStringLiteral("'%1' no es un número entero válido")
                                .arg(QString::fromLatin1(*t)));
    }
    return 0;
}

QByteArray Value::bytes() const
{
    if (const auto* t = std::get_if<QByteArray>(&v_))
        return *t;
    return toSqlText();
}

QDate Value::toDate() const
{
    if (const auto* d = std::get_if<QDate>(&v_))
        return *d;
    return {};
}

qint64 Value::scaled() const
{
    if (const auto* d = std::get_if<Decimal>(&v_))
        return d->scaled;
    if (const auto* i = std::get_if<qint32>(&v_))
        return *i;
    return 0;
}

int Value::scale() const
{
    if (const auto* d = std::get_if<Decimal>(&v_))
        return d->scale;
    return 0;
}

QByteArray Value::toSqlText() const
{
    if (const auto* i = std::get_if<qint32>(&v_))
        return QByteArray::number(*i);
    if (const auto* t = std::get_if<QByteArray>(&v_))
        return *t;
    if (const auto* d = std::get_if<QDate>(&v_))
        return d->toString(Qt::ISODate).toLatin1();
    if (const auto* n = std::get_if<Decimal>(&v_)) {
        const bool negative = n->scaled < 0;
        // Unsigned so that the most negative value still has digits.
        quint64 magnitude = negative ? 0 - static_cast<quint64>(n->scaled)
                                     : static_cast<quint64>(n->scaled);
        QByteArray digits = QByteArray::number(magnitude);
        if (n->scale > 0) {
            if (digits.size() <= n->scale)
                digits.prepend(QByteArray(n->scale - digits.size() + 1, '0'));
            digits.insert(digits.size() - n->scale, '.');
        }
        return negative ? "-" + digits : digits;
    }
    return {};
}

bool operator==(const Value& a, const Value& b)
{
    return a.v_ == b.v_;
}
