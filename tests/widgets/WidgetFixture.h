#pragma once

#include "ClientDataSet.h"
#include "DataSource.h"

#include <QMetaType>
#include <QObject>

class QWidget;

// An invoice row and a salesperson list held in memory, each behind the
// data source that the controls bind to.
class WidgetFixture {
public:
    WidgetFixture();

    // One invoice with the given code and due date; in edit mode unless told.
    void openInvoice(const Value& vendCod, const Value& vence = {}, bool edit = true);
    // Text as the database holds it: Windows-1252 bytes.
    static Value ansi(const QString& text);
    // Key clicks for each character, accented ones included.
    static void type(QWidget* widget, const QString& text);
    // Shows the control's window, waits until it is active and focuses the
    // control; false when the window never became active.
    static bool showFocused(QWidget* control);

    QObject owner;
    ClientDataSet* invoice;
    DataSource* dInvoice;
    ClientDataSet* sellers;
    DataSource* dSellers;
};
Q_DECLARE_METATYPE(Value)
