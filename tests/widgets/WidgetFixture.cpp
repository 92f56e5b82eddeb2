/*
 * Sets up in-memory datasets and data sources for widget tests, with helpers that type into a
 * control and focus it. The constructor links both pairs and opens the salespeople; the invoice
 * dataset is not opened until openInvoice gives it its one row.
 */
#include "WidgetFixture.h"

#include <Windows1252.h>

#include <QTest>

// owner is declared ahead of the four pointers, so it is already built when they are created with
// it.
WidgetFixture::WidgetFixture()
    : invoice(new ClientDataSet(&owner)),
      dInvoice(new DataSource(&owner)),
      sellers(new ClientDataSet(&owner)),
      dSellers(new DataSource(&owner))
{
    dInvoice->setDataSet(invoice);
    dSellers->setDataSet(sellers);
    // The rows are in order neither of code nor of name.
    sellers->openInMemory({{"VEND_COD", FieldType::Integer}, {"VEND_NOMBRE", FieldType::String, 40}},
                          {{Value::integer(7), ansi(QStringLiteral("María Peña"))},
                           {Value::integer(12), ansi(QStringLiteral("Marco Ruiz"))},
                           {Value::integer(3), ansi(QStringLiteral("Pedro Gómez"))},
                           {Value::integer(40), ansi(QStringLiteral("Ángel Ávila"))}});
}

void WidgetFixture::openInvoice(const Value& vendCod, const Value& vence, bool edit)
{
    invoice->openInMemory({{"FACT_ID", FieldType::Integer},
                           {"VEND_COD", FieldType::Integer},
                           {"TERC_NIT", FieldType::String, 20},
                           {"FACT_VENCE", FieldType::Date},
                           {"FACT_NOMCLIENTE", FieldType::String, 60}},
                          {{Value::integer(1), vendCod, ansi(QStringLiteral("800123")), vence,
                            ansi(QStringLiteral("Peñalosa & Cía."))}});
    if (edit)
        invoice->edit();
}

Value WidgetFixture::ansi(const QString& text)
{
    return Value::text(Windows1252::encode(text));
}

// For ñ (U+00F1) the key is 0xD1, its capital's code, while the event's text stays ñ.
void WidgetFixture::type(QWidget* widget, const QString& text)
{
    // Qt's key codes for Latin-1 letters are their capitals' code points.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(ch.toUpper().unicode()), QString(ch), Qt::NoModifier);
}

bool WidgetFixture::showFocused(QWidget* control)
{
    QWidget* window = control->window();
    window->show();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    // Only a widget in the active window holds the keyboard focus, hence the wait before this
    // call.
    control->setFocus(Qt::OtherFocusReason);
    return true;
}
