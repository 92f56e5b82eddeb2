#include "WindowLookup.h"

#include <Dialogs.h>
#include <InvalidInput.h>
#include <Texts.h>

#include <utility>

WindowLookup::WindowLookup(SqlConnection& connection, ClientDataSet& commands, ClientDataSet& invoice, qint32& id,
                           std::function<void()> reopen)
    : lookup_(connection, commands, invoice, id, std::move(reopen))
{
}

WindowLookup::Next WindowLookup::run(const QString& prefix, const QString& number)
{
    switch (lookup_.run(prefix, number)) {
    case InvoiceLookup::Found::Invoice:
        return Next::Edit;
    case InvoiceLookup::Found::None:
        // Said by the empty fields alone: no box.
        return Next::Nothing;
    case InvoiceLookup::Found::Vanished:
        break;
    }
    Dialogs::showMessage(Texts::invoiceNotFound(prefix + number));
    return Next::EndJob;
}

void WindowLookup::connectionChosen()
{
    lookup_.connectionChosen();
}

bool WindowLookup::loadedBy(const QString& prefix, const QString& number) const
{
    return lookup_.loadedBy(prefix, number);
}

void WindowLookup::refuseAnotherCompany() const
{
    // The invoice shown stays when another company is typed, but it is
    // written only to the database it was read from: after a connection to
    // another one that failed, a later one would reach that other company.
    if (lookup_.readFromAnotherDatabase())
        throw InvalidInput(Texts::invoiceOfAnotherCompany(lookup_.invoice()));
}
