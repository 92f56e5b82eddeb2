#pragma once

#include "Change.h"

#include <FieldDef.h>
#include <KeptRows.h>
#include <Row.h>

#include <QDate>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

class BatchCompany;

// One row of the list once the company has been read for it: the invoice
// it names, as the first pass read it (the values the save's all-values
// WHERE finds it by), and what it would become.
struct CheckedChange {
    const Change* change = nullptr; // the list's row: the result holds it
    // The invoice's row among its packet's, kept as the server sent it.
    std::shared_ptr<const KeptRows> packet;
    std::size_t index = 0;
    QDate oldDue; // null: no due date
    QDate newDue;
    qint32 id = 0;
    qint32 oldSalesperson = 0;
    qint32 newSalesperson = 0;
    int movements = 0; // ledger rows whose due date follows the invoice's (counted for a dry run)
    // The invoice already holds what the row asks for.
    bool unchanged() const { return oldDue == newDue && oldSalesperson == newSalesperson; }
    QString invoice() const { return change->prefijo + change->numero; }
    // The invoice's row, a value per column, as the first pass read it.
    Row row() const { return packet->row(index); }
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
        Result() = default;
        // Moved, never copied: its changes point into its list.
        Result(Result&&) = default;
        Result& operator=(Result&&) = default;
        Result(const Result&) = delete;
        Result& operator=(const Result&) = delete;

        std::vector<Change> list; // the list's rows, as given
        Columns columns; // the invoice rows' columns
        std::vector<CheckedChange> changes; // in the list's order
        std::vector<Refusal> refusals;      // in the list's order; none: the list can be applied
    };

    // countMovements: also count each invoice's ledger rows (the dry run
    // shows them). The list is held by the result, for as long as it runs.
    static Result run(BatchCompany& company, std::vector<Change> list, bool countMovements);
};
