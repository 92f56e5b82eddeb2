/*
 * Words an invoice as one line, so that two readings can be compared as text.
 */
#include "ShownInvoice.h"

QString ShownInvoice::text() const
{
    return QStringLiteral("nit %1, due %2, salesperson %3")
        .arg(nit.trimmed(), due.isValid() ? due.toString(Qt::ISODate) : QStringLiteral("NULL"))
        .arg(salesperson);
}

QString ShownInvoice::nothing()
{
    return QStringLiteral("no invoice");
}
