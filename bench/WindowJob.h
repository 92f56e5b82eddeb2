#pragma once

#include <QString>

class TfModFactura;

// Drives the real main window through the operator's job by calling its
// own handlers, as leaving the fields and pressing F2 would.
class WindowJob {
public:
    explicit WindowJob(TfModFactura& window) : w_(window) {}

    void fillLogin(const QString& serverEntry, const QString& company, const QString& user,
                   const QString& password);
    void connect();
    // Types the prefix and number, then leaves Número.
    void lookUp(const QString& prefix, const QString& number);
    // The same in two parts: the typing, then the lookup that leaving
    // Número runs.
    void typeInvoiceNumber(const QString& prefix, const QString& number);
    void leaveNumber();
    // A due date one day later (a fixed one when there was none) and the
    // next salesperson, so that both columns change.
    void changeDueDateAndSalesperson();
    void save();

private:
    TfModFactura& w_;
};
