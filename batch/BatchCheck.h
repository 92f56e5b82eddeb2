#pragma once

#include "Change.h"

#include <FieldDef.h>
#include <Row.h>

#include <QDate>
#include <QString>

#include <vector>

class BatchCompany;

// One row of the list once the company has been read for it: the invoice
// it names, as the first pass read it (the values the save's all-values
// WHERE finds it by), and what it would become.
struct CheckedChange {
    Change change;
    qint32 id = 0;
    Row row;
    QDate oldDue; // null: no due date
    QDate newDue;
    qint32 oldSalesperson = 0;
    qint32 newSalesperson = 0;
    int movements = 0; // ledger rows whose due date follows the invoice's (counted for a dry run)
    // The invoice already holds what the row asks for.
    bool unchanged() const { return oldDue == newDue && oldSalesperson == newSalesperson; }
    QString invoice() const { return change.prefijo + change.numero; }
};

// The first pass over a list of changes: the company read in a bounded
// number of requests (one per packet of invoices, the active salespersons
// once, the ledger's counts per packet), every value bound as a parameter.
// Each row must name an invoice the company holds exactly once, and not
// one an earlier row named; a salesperson given must be active, by code or
// exact name. Reads only.
class BatchCheck {
public:
    // Invoices asked for in one request.
    static constexpr int kPacket = 50;

    struct Refusal {
        int line = 0;
        QString text; // Spanish
    };
    struct Result {
        Columns columns; // the invoice rows' columns
        std::vector<CheckedChange> changes; // in the list's order
        std::vector<Refusal> refusals;      // in the list's order; none: the list can be applied
    };

    // countMovements: also count each invoice's ledger rows (the dry run
    // shows them).
    static Result run(BatchCompany& company, const std::vector<Change>& changes, bool countMovements);
};
