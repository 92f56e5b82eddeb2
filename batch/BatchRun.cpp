/*
 * Walks the checked changes in order, turning each into an edit of the company's invoice dataset
 * and one InvoiceSave run, then into a sentence for the report. A refused row is counted and the
 * loop goes on; only a request to end or a lost connection stops it early. refusalOf chooses the
 * sentence from the save's cause, and for a refused row takes the text that BatchCompany's
 * update-error hook kept during that same save.
 */
#include "BatchRun.h"

#include "BatchCompany.h"

#include <DatabaseError.h>
#include <ErrorLog.h>
#include <ErrorTranslator.h>
#include <Field.h>
#include <SaveJournal.h>
#include <Texts.h>
#include <UpdateError.h>

namespace {

QString refusalOf(BatchCompany& company, const InvoiceSave::Outcome& outcome)
{
    using Cause = InvoiceSave::Cause;
    // The outcome's own text comes first; failing that, the stored exception is rethrown to read
    // its message. An exception of another type leaves the text empty.
    QString databaseText = outcome.databaseText;
    if (databaseText.isEmpty() && outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const std::exception& e) {
            databaseText = QString::fromUtf8(e.what());
        } catch (...) {
        }
    }
    switch (outcome.cause) {
    case Cause::RowRefused:
        // The row is sought as the first pass read it, so not finding it means another user
        // changed or deleted it since.
        return company.lastRefusal() == UpdateError::rowNotFound()
            ? Texts::batchChangedMeanwhile()
            : Texts::batchNotWritten(ErrorTranslator::providerText(company.lastRefusal(), QStringLiteral("TFacturas")));
    case Cause::NotAllowed:
        return Texts::batchUserMayNotSave(outcome.user);
    case Cause::HeldByAnother:
        return Texts::batchHeldByAnother(databaseText);
    case Cause::CommitAnswerLost:
        return Texts::batchMaybeWritten(databaseText);
    case Cause::None:
    case Cause::NotConnected:
    case Cause::SwitchOffFailed:
    case Cause::UnitFailed:
    case Cause::OtherError:
        break;
    }
    return Texts::batchNotWritten(databaseText);
}

} // namespace

BatchRun::Totals BatchRun::run(BatchCompany& company, const BatchCheck::Result& checked, const Outcome& outcome,
                               const Starting& starting, const EndRequested& endRequested, const Warning& warning)
{
    Totals totals;
    ClientDataSet& invoice = company.invoice();
    const std::vector<FieldDef>& columns = columnsOf(checked.columns);
    for (const CheckedChange& c : checked.changes) {
        // Asked before the row is touched: if an end comes during the third of ten rows, that row
        // finishes, done is 3 and seven stay as they were.
        if (endRequested && endRequested()) {
            totals.ended = true;
            break;
        }
        if (starting)
            starting(totals.done, c);
        QString said;
        if (c.unchanged()) {
            said = Texts::batchUnchanged();
            ++totals.unchanged;
        } else {
            // The invoice as the first pass read it, changed as the row asks:
            // what the window holds once the operator has typed and posted.
            invoice.openInMemory(columns, {c.row()});
            invoice.edit();
            // Only a value that differs is set, so the save carries no needless change. Two
            // invalid dates compare equal; an invalid newDue against a real oldDue empties the
            // field.
            if (c.newDue != c.oldDue)
                invoice.fieldByName(QStringLiteral("FACT_VENCE")).setValue(c.newDue.isValid() ? Value::date(c.newDue) : Value());
            if (c.newSalesperson != c.oldSalesperson)
                invoice.fieldByName(QStringLiteral("VEND_COD")).setAsInteger(c.newSalesperson);
            invoice.post();
            InvoiceSave::Outcome saved;
            try {
                saved = company.save().run(c.id);
            } catch (const SaveJournal::NotRecorded& e) {
                // Nothing was sent: the save's debt could not be kept.
                ErrorLog::append(QString::fromUtf8(e.what()));
                // Any cause but NotConnected lets the run go on to the next row.
                saved.cause = InvoiceSave::Cause::OtherError;
                saved.databaseText = QString::fromUtf8(e.what());
            }
            invoice.close();
            if (saved.trigger && !saved.trigger->ran() && warning) {
                const QString text = Texts::triggerLeftOff(saved.trigger->reason(), saved.trigger->certainlyOff());
                ErrorLog::append(text);
                warning(saved.written == InvoiceSave::Written::Yes ? Texts::batchTriggerLeftOff(c.invoice(), text) : text);
            }
            if (saved.written == InvoiceSave::Written::Yes) {
                said = Texts::batchWritten();
                ++totals.written;
            } else {
                if (!saved.databaseText.isEmpty())
                    ErrorLog::append(saved.databaseText);
                said = Texts::batchRefused(refusalOf(company, saved));
                ++totals.refused;
                if (saved.cause == InvoiceSave::Cause::NotConnected) {
                    // Every further save would wait out its own attempt.
                    totals.connectionLost = true;
                    totals.connectionText = saved.databaseText;
                }
            }
        }
        // Counted and reported even when the connection was lost on this row: lost on the fifth of
        // eight, done is 5, with that row among the refused.
        ++totals.done;
        outcome(c, said);
        if (totals.connectionLost)
            break;
    }
    return totals;
}
