#pragma once

#include "RawJob.h"

#include <QLocale>
#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

// A plain Qt window of the main window's size with the same kinds of
// controls in the same places (labels, a group box, panels, the server
// box, the entry fields, the salesperson and date boxes as an editor with
// a drop-down button each, two tool buttons) and nothing behind them: the
// floor of start-up and of memory, and where the floor's lookup shows the
// invoice it read.
class BareWindow : public QWidget {
public:
    explicit BareWindow(QWidget* parent = nullptr);

    // Shows the invoice as the main window does: the customer's tax id and
    // name, the salesperson's name and the due date in the workstation's
    // short format with a four-digit year, each put in its editor only
    // when it differs from what the editor holds; and lets the save go
    // ahead, as the main window enables F2 for the invoice it shows.
    void showInvoice(const RawJob::Shown& invoice);
    // Holds the save back, as the main window does while another number
    // is typed.
    void holdSave();

private:
    QLineEdit* taxId_;
    QLineEdit* customer_;
    QLineEdit* salesperson_;
    QLineEdit* due_;
    QToolButton* save_;
    QLocale locale_;
    QString dateFormat_;
};
