#pragma once

#include <QString>
#include <QStringList>

// What a test reads back from a company once the program has worked on it:
// rows through isql as SYSDBA, each answer isql's "set list on" output on
// one line ("I 0", "N 2", "VEND_COD 150"), and the lines of the error log
// the program was pointed at. Failures of isql throw as TestEnv::isql does.
class CompanyReads {
public:
    CompanyReads() = default;
    explicit CompanyReads(QString database, QString logPath = QString());

    // SELECT's row or rows, names and values on one line.
    QString value(const QString& select) const;
    // "I 0" while FACTURAS_AU is active, "I 1" while it is switched off.
    QString triggerInactive() const;
    // "N n": the rows the trigger has written to FACTURAS_AUDITORIA.
    QString auditRows() const;
    // The error log's lines, without their CR LF; none when there is no log.
    QStringList logLines() const;

private:
    QString database_;
    QString logPath_;
};
