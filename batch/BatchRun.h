#pragma once

#include "BatchCheck.h"

#include <QString>

#include <functional>
#include <vector>

class BatchCompany;

// The list applied, invoice after invoice, each through the save the
// window's F2 runs (InvoiceSave): its own unit of work, the trigger off
// only around it, its debt and history line. Each invoice is written from
// the row the first pass read, so that one another user changed meanwhile
// is refused as the window refuses it, and the rest go on. A row already at
// its target sends nothing.
class BatchRun {
public:
    struct Totals {
        int written = 0;
        int unchanged = 0;
        int refused = 0;
        int done = 0;           // rows with an outcome
        bool ended = false;     // an end was asked for: the rows after done were not touched
        bool connectionLost = false; // the connection could not be opened again: the same
        QString connectionText;
    };
    // Told each row's outcome once its save has returned, before the next
    // row starts (the report's line).
    using Outcome = std::function<void(const CheckedChange& change, const QString& outcome)>;
    // Told before each row starts, with how many are done.
    using Starting = std::function<void(int done, const CheckedChange& change)>;
    // Asked before each row: true stops the run there.
    using EndRequested = std::function<bool()>;
    // A sentence for the operator that is no row's outcome (a trigger left off).
    using Warning = std::function<void(const QString& text)>;

    static Totals run(BatchCompany& company, const BatchCheck::Result& checked, const Outcome& outcome,
                      const Starting& starting = {}, const EndRequested& endRequested = {},
                      const Warning& warning = {});
};
