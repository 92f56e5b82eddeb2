/*
 * Plays the operator's part by setting the window's fields and calling its exit and click handlers
 * directly, each with its own control as the sender. The steps build on one another: the login
 * fields before connect, the number before its lookup, the change before save.
 */
#include "WindowJob.h"

#include <Field.h>
#include <TfModFactura.h>

#include <QComboBox>
#include <QToolButton>
#include <QLineEdit>

void WindowJob::fillLogin(const QString& serverEntry, const QString& company, const QString& user,
                          const QString& password)
{
    w_.Servidor->clear();
    w_.Servidor->addItem(serverEntry);
    w_.Servidor->setCurrentIndex(0);
    w_.Tusua->setText(user);
    w_.TClave->setText(password);
    w_.Cia->setText(company);
}

void WindowJob::connect()
{
    w_.CiaExit(w_.Cia);
}

void WindowJob::lookUp(const QString& prefix, const QString& number)
{
    typeInvoiceNumber(prefix, number);
    leaveNumber();
}

void WindowJob::typeInvoiceNumber(const QString& prefix, const QString& number)
{
    w_.Pref->setText(prefix);
    w_.Numero->setText(number);
}

void WindowJob::leaveNumber()
{
    w_.NumeroExit(w_.Numero);
}

void WindowJob::changeDueDateAndSalesperson()
{
    Field& due = *w_.CFacturaFACT_VENCE;
    due.setAsDate(due.isNull() ? QDate(2011, 3, 5) : due.asDate().addDays(1));
    // The remainder wraps the code round: 7 becomes 8 and 50 becomes 1, so a code from 1 to 50
    // stays in that range and changes each time.
    w_.CFacturaVEND_COD->setAsInteger(w_.CFacturaVEND_COD->asInteger() % 50 + 1);
}

void WindowJob::save()
{
    w_.SpeedButton3Click(w_.SpeedButton3);
}
