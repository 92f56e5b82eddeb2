/*
 * Reads a company's state back by running SQL text through isql and turning what it prints into
 * short strings or numbers. Every query ends in sql(), which goes to the given server if the
 * object was built with one and to TestEnv's default isql otherwise. The row readers pass through
 * value() first, so they share its one-line form. Debts and log lines come from the state folder
 * and the log file instead, without SQL.
 */
#include "CompanyReads.h"

#include <QFile>

#include <utility>

CompanyReads::CompanyReads(QString database, QString logPath, QString stateFolder)
    : database_(std::move(database)), logPath_(std::move(logPath)), stateFolder_(std::move(stateFolder))
{
}

CompanyReads::CompanyReads(QString database, TestEnv::Server server, QString logPath, QString stateFolder)
    : database_(std::move(database)), server_(std::move(server)), logPath_(std::move(logPath)),
      stateFolder_(std::move(stateFolder))
{
}

QString CompanyReads::sql(const QString& text) const
{
    return server_ ? TestEnv::isqlAs(*server_, database_, text) : TestEnv::isql(database_, text);
}

void CompanyReads::slowLedgerUpdates(int milliseconds) const
{
    // The transaction's context variable makes only the first updated row wait: three rows at 500
    // ms cost 500, not 1500. 'NOW' is cast anew on each turn, so the loop sees time pass. The
    // trigger stays in the database, so a second call fails on its name.
    sql(QStringLiteral(
            "set term ^; create trigger MOVIMIENTO_LENTO for MOVIMIENTO_CLIENTES before update as "
            "declare desde timestamp; begin "
            "  if (rdb$get_context('USER_TRANSACTION', 'LENTO') is null) then begin "
            "    rdb$set_context('USER_TRANSACTION', 'LENTO', '1'); "
            "    desde = cast('NOW' as timestamp); "
            "    while (datediff(millisecond from desde to cast('NOW' as timestamp)) < %1) do desde = desde; "
            "  end "
            "end^ set term ;^ commit;")
            .arg(milliseconds));
}

QString CompanyReads::value(const QString& select) const
{
    // simplified() folds line ends and column padding into single spaces, and also runs of spaces
    // inside a value.
    return sql(QStringLiteral("set list on; ") + select).simplified();
}

QString CompanyReads::invoice(int id, const QString& columns) const
{
    return value(QStringLiteral("select %1 from FACTURAS where FACT_ID = %2;").arg(columns, QString::number(id)));
}

QString CompanyReads::dueDates(int id) const
{
    // The cast makes isql print text instead of a blob id. 200 characters hold 18 ten-character
    // dates with their spaces (197).
    return value(QStringLiteral("select cast(list(coalesce(d, 'NULL'), ' ') as varchar(200)) as v from ("
                                "select fact_vence as d from FACTURAS where fact_id = %1 union all "
                                "select mvcl_vence from MOVIMIENTO_CLIENTES where mvcl_tiporef = 31 and mvcl_idref = %1);")
                     .arg(id));
}

QString CompanyReads::ledger(int id, const QString& due) const
{
    // The inner order by fixes the sequence that list() joins.
    return value(QStringLiteral("select cast(list(%2, ' ') as varchar(200)) as v from (select mvcl_vence from "
                                "MOVIMIENTO_CLIENTES where mvcl_tiporef = 31 and mvcl_idref = %1 order by mvcl_id);")
                     .arg(QString::number(id), due));
}

QString CompanyReads::triggerInactive() const
{
    return value(QStringLiteral("select rdb$trigger_inactive as i from rdb$triggers where rdb$trigger_name = 'FACTURAS_AU';"));
}

QString CompanyReads::auditRows() const
{
    return value(QStringLiteral("select count(*) as n from FACTURAS_AUDITORIA;"));
}

int CompanyReads::announcements(const QString& announced) const
{
    // A null argument counts every announcement; an empty one that is not null still filters.
    QString select = QStringLiteral("select count(*) as v from mon$context_variables "
                                    "where mon$variable_name = 'MODFACTURA_GRABANDO'");
    // isql takes no parameters: the value goes in as a quoted literal.
    if (!announced.isNull())
        select += QStringLiteral(" and mon$variable_value = '%1'").arg(QString(announced).replace(QLatin1Char('\''), QStringLiteral("''")));
    // "V 3" loses its first two characters and gives 3.
    return value(select + QLatin1Char(';')).mid(2).toInt();
}

int CompanyReads::debts() const
{
    return TestEnv::debtRecords(stateFolder_);
}

QStringList CompanyReads::logLines() const
{
    QFile f(logPath_);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The log is written in the workstation's code page.
    return QString::fromLocal8Bit(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}
