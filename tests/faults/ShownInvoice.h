#pragma once

#include <QDate>
#include <QString>

// What the window shows of an invoice after a lookup, as one line that the
// job program prints and the fault driver compares with what the database
// holds: the customer's NIT, the due date and the salesperson's code.
struct ShownInvoice {
    QString nit;
    QDate due;
    int salesperson = 0;

    // "nit N, due YYYY-MM-DD, salesperson S" (a due date that is not there
    // reads NULL).
    QString text() const;
    // The window showed no invoice at all.
    static QString nothing();
};
