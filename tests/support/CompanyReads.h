#pragma once

#include "TestEnv.h"

#include <QString>
#include <QStringList>

#include <optional>

// What a test reads back from a company once the program has worked on it:
// rows through isql as SYSDBA, each answer isql's "set list on" output on
// one line ("I 0", "N 2", "VEND_COD 150"), the lines of the error log the
// program was pointed at and the debts left in its state folder. sql()
// sets the scene before the program runs. Failures of isql throw as
// TestEnv::isql does.
class CompanyReads {
public:
    CompanyReads() = default;
    // The company on the private server (or a local file, opened embedded).
    explicit CompanyReads(QString database, QString logPath = QString(), QString stateFolder = QString());
    // The company as another server serves it: isql logs in as that
    // server's SYSDBA.
    CompanyReads(QString database, TestEnv::Server server, QString logPath = QString(), QString stateFolder = QString());

    // The database path the reads go to.
    const QString& database() const { return database_; }
    // Runs SQL text on the company as SYSDBA; what isql printed.
    QString sql(const QString& text) const;
    // From now on the first update of ledger rows in each transaction takes
    // that long on the server, working (a trigger timed by its clock).
    void slowLedgerUpdates(int milliseconds) const;

    // SELECT's row or rows, names and values on one line.
    QString value(const QString& select) const;
    // The invoice's COLUMNS ("FACT_VENCE, VEND_COD"): "FACT_VENCE 2011-03-05 VEND_COD 1".
    QString invoice(int id, const QString& columns) const;
    // "V d1 d2 ...": the invoice's due date, then its ledger rows' (NULL
    // for none), so that one answer shows whether they still agree.
    QString dueDates(int id) const;
    // "V d1 d2 ...": the due dates of the invoice's ledger rows, in the
    // ledger's order, each as DUE puts it (NULL for none, by default).
    QString ledger(int id, const QString& due = QStringLiteral("coalesce(mvcl_vence, 'NULL')")) const;
    // "I 0" while FACTURAS_AU is active, "I 1" while it is switched off.
    QString triggerInactive() const;
    // "N n": the rows the trigger has written to FACTURAS_AUDITORIA.
    QString auditRows() const;
    // The saves announced (MODFACTURA_GRABANDO) by the attachments connected
    // now; with VALUE, only those announcing that value.
    int announcements(const QString& value = QString()) const;
    // The debt records left in the state folder (pendientes/NAME.txt).
    int debts() const;
    // The error log's lines, without their CR LF; none when there is no log.
    QStringList logLines() const;

private:
    QString database_;
    std::optional<TestEnv::Server> server_;
    QString logPath_;
    QString stateFolder_;
};
