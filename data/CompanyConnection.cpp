#include "CompanyConnection.h"

#include "ConnectionDefaults.h"
#include "SqlQuery.h"

namespace {
// Where the deployment keeps the connection's default password: it is
// replaced by the operator's before every connection, and none is built in.
const char* const kDefaultPasswordVariable = "MODFACTURA_DEFAULT_PASSWORD";
// How long a connection waits for a server that does not answer (a hung
// server, a half-open network path), in seconds: a deployment setting.
const char* const kConnectTimeoutVariable = "MODFACTURA_CONNECT_TIMEOUT";
// How long a statement waits for rows another transaction holds, in
// seconds: past it the save gives up and switches the trigger on again.
const char* const kLockTimeoutVariable = "MODFACTURA_LOCK_TIMEOUT";
constexpr int kDefaultLockTimeout = 10;
// How long a request on a remote link waits for the server's answer, in
// seconds, before the server is asked whether it still works on it: a link
// that goes silent sends no error, and without a question the program would
// wait for it with no end. Working (a long trigger, a lock wait, a commit)
// it is waited for and asked again each interval; otherwise the connection
// is given up as lost.
const char* const kRequestTimeoutVariable = "MODFACTURA_REQUEST_TIMEOUT";
// The role the connection asks for, a deployment setting: a login granted
// RDB$ADMIN in the company's database has an administrator's rights only
// when it asks for that role. Unset, the connection asks for the role the
// suite's programs have always named, which no company database has: the
// login's own rights.
const char* const kRoleVariable = "MODFACTURA_ROLE";
const char* const kSuitesRole = "RoleName";

int secondsFrom(const char* variable, int byDefault)
{
    bool ok = false;
    const int seconds = qEnvironmentVariable(variable).trimmed().toInt(&ok);
    return ok && seconds > 0 ? seconds : byDefault;
}

QString roleFrom(const char* variable)
{
    const QString role = qEnvironmentVariable(variable).trimmed();
    return role.isEmpty() ? QLatin1String(kSuitesRole) : role;
}
} // namespace

ConnectionParams CompanyConnection::defaultParams()
{
    return ConnectionParams({
        QStringLiteral("BlobSize=-1"),
        QStringLiteral("CommitRetain=False"),
        QStringLiteral("ConnectTimeout=%1").arg(secondsFrom(kConnectTimeoutVariable, ConnectionDefaults::kConnectTimeout)),
        QStringLiteral("Database=C:\\VALMORA2010\\SOP\\VALMORA.FDB"),
        QStringLiteral("DriverName=Interbase"),
        QStringLiteral("ErrorResourceFile="),
        QStringLiteral("LocaleCode=0000"),
        QStringLiteral("LockTimeout=%1").arg(secondsFrom(kLockTimeoutVariable, kDefaultLockTimeout)),
        QStringLiteral("Password=") + qEnvironmentVariable(kDefaultPasswordVariable),
        QStringLiteral("RequestTimeout=%1").arg(secondsFrom(kRequestTimeoutVariable, ConnectionDefaults::kRequestTimeout)),
        QStringLiteral("RoleName=") + roleFrom(kRoleVariable),
        QStringLiteral("ServerCharSet="),
        QStringLiteral("SQLDialect=3"),
        QStringLiteral("Interbase TransIsolation=ReadCommited"),
        QStringLiteral("User_Name=sysdba"),
        QStringLiteral("WaitOnLocks=True"),
    });
}

QString CompanyConnection::databasePath(const QString& server, const QString& company)
{
    return server + QStringLiteral("/datos/") + company + QStringLiteral("/valmora.fdb");
}

bool CompanyConnection::isSafeCompanyCode(const QString& code)
{
    if (code == QLatin1String(".") || code == QLatin1String(".."))
        return false;
    for (const QChar c : code)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            return false;
    return true;
}

SqlQuery* CompanyConnection::makeQuery(QObject* owner, SqlConnection* connection, const char* name,
                                       const QByteArray& sql)
{
    auto* q = new SqlQuery(owner);
    q->setObjectName(QLatin1String(name));
    q->setSqlConnection(connection);
    q->setSql(sql);
    q->setMaxBlobSize(-1);
    return q;
}
