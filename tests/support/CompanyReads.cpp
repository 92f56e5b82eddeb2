#include "CompanyReads.h"

#include "TestEnv.h"

#include <QFile>

#include <utility>

CompanyReads::CompanyReads(QString database, QString logPath)
    : database_(std::move(database)), logPath_(std::move(logPath))
{
}

QString CompanyReads::value(const QString& select) const
{
    return TestEnv::isql(database_, QStringLiteral("set list on; ") + select).simplified();
}

QString CompanyReads::triggerInactive() const
{
    return value(QStringLiteral("select rdb$trigger_inactive as i from rdb$triggers where rdb$trigger_name = 'FACTURAS_AU';"));
}

QString CompanyReads::auditRows() const
{
    return value(QStringLiteral("select count(*) as n from FACTURAS_AUDITORIA;"));
}

QStringList CompanyReads::logLines() const
{
    QFile f(logPath_);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The log is written in the workstation's code page.
    return QString::fromLocal8Bit(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}
