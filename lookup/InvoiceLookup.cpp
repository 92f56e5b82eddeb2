#include "InvoiceLookup.h"

#include <ClientDataSet.h>
#include <DatabaseError.h>
#include <Field.h>
#include <Params.h>
#include <SqlConnection.h>
#include <TextDoesNotFit.h>

#include <QScopeGuard>

#include <utility>

InvoiceLookup::InvoiceLookup(SqlConnection& connection, ClientDataSet& commands, ClientDataSet& invoice, qint32& id,
                             std::function<void()> reopen)
    : connection_(connection), commands_(commands), invoice_(invoice), id_(id), reopen_(std::move(reopen))
{
}

InvoiceLookup::Found InvoiceLookup::run(const QString& prefix, const QString& number)
{
    try {
        // After a reconnection that failed, the lookup tries again first,
        // with the same parameters, as F2 does.
        if (reconnectionOwed_ && !connection_.connected()) {
            reopen_();
            reconnectionOwed_ = false;
        }
        try {
            return look(prefix, number);
        } catch (const DatabaseError& e) {
            if (!e.connectionLost())
                throw;
            // The connection was lost since the last request (a restarted
            // server, a link that went silent): opened again, once, with the
            // same parameters, and the lookup sent again.
            drop();
            reconnectionOwed_ = true;
            reopen_();
            reconnectionOwed_ = false;
            return look(prefix, number);
        }
    } catch (...) {
        drop();
        throw;
    }
}

InvoiceLookup::Found InvoiceLookup::look(const QString& prefix, const QString& number)
{
    commands_.close();
    // The typed values travel as parameters, never inside the statement.
    commands_.setCommandText(
        QByteArrayLiteral("select fact_id from facturas WHERE pref_pre = :PREF_PRE and fact_numero = :FACT_NUMERO"));
    // The list is refilled in place: its storage stays from the last lookup.
    Params& params = commands_.params();
    params.clear();
    params.add(Param(QStringLiteral("PREF_PRE"), FieldType::String)).setAsString(prefix);
    params.add(Param(QStringLiteral("FACT_NUMERO"), FieldType::String)).setAsString(number);
    try {
        commands_.open();
    } catch (const TextDoesNotFit&) {
        // A text its column cannot hold: no such invoice.
        commands_.close();
        drop();
        return Found::None;
    }
    const QString id = commands_.isEmpty() ? QString() : commands_.fields().front()->asString();
    if (id.isEmpty()) {
        // The invoice loaded before no longer matches the number on the
        // screen: F2 would write an invoice the operator is not looking at.
        drop();
        commands_.close();
        return Found::None;
    }
    {
        // The invoice's controls are redrawn once, for the row in edit mode,
        // not for each of the steps that lead there.
        invoice_.disableControls();
        const auto redraw = qScopeGuard([this] { invoice_.enableControls(); });
        // The invoice loaded before goes, with its unsaved changes.
        invoice_.close();
        forgetLoaded();
        invoice_.fetchParams();
        invoice_.params().paramByName(QStringLiteral("ID")).setAsString(id);
        id_ = commands_.fields().front()->asInteger();
        invoice_.open();
        if (!invoice_.isEmpty())
            invoice_.edit();
    }
    // A failed read of the row leaves the id's answer open until the next
    // lookup.
    commands_.close();
    if (invoice_.isEmpty())
        return Found::Vanished;
    prefix_ = prefix;
    number_ = number;
    database_ = databasePath();
    return Found::Invoice;
}

void InvoiceLookup::drop()
{
    invoice_.close();
    id_ = 0;
    forgetLoaded();
}

void InvoiceLookup::forgetLoaded()
{
    prefix_.clear();
    number_.clear();
    database_.clear();
}

void InvoiceLookup::connectionChosen()
{
    reconnectionOwed_ = false;
}

bool InvoiceLookup::loadedBy(const QString& prefix, const QString& number) const
{
    return prefix == prefix_ && number == number_;
}

bool InvoiceLookup::readFromAnotherDatabase() const
{
    return id_ != 0 && databasePath() != database_;
}

QString InvoiceLookup::invoice() const
{
    return prefix_ + number_;
}

QString InvoiceLookup::databasePath() const
{
    return connection_.params().value(QStringLiteral("Database"));
}
