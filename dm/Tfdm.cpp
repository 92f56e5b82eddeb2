#include "Tfdm.h"

#include <DatabaseError.h>
#include <Dialogs.h>
#include <ErrorLog.h>
#include <ErrorTranslator.h>
#include <SqlConnection.h>
#include <SqlQuery.h>
#include <UpdateError.h>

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
// that goes silent sends no error, and without a question the window would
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

SqlQuery* makeQuery(Tfdm* owner, SqlConnection* connection, const char* name, const QByteArray& sql)
{
    auto* q = new SqlQuery(owner);
    q->setObjectName(QLatin1String(name));
    q->setSqlConnection(connection);
    q->setSql(sql);
    q->setMaxBlobSize(-1);
    return q;
}
} // namespace

Tfdm::Tfdm(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("fdm"));

    Valmora = new SqlConnection(this);
    Valmora->setObjectName(QStringLiteral("Valmora"));
    Valmora->setProperty("ConnectionName", QStringLiteral("IBLocal"));
    Valmora->setProperty("DriverName", QStringLiteral("Interbase"));
    Valmora->setProperty("LoginPrompt", false);
    Valmora->setProperty("KeepConnection", true);
    const int lockTimeout = secondsFrom(kLockTimeoutVariable, kDefaultLockTimeout);
    const int requestTimeout = secondsFrom(kRequestTimeoutVariable, Tfdm::kDefaultRequestTimeout);
    Valmora->params() = ConnectionParams({
        QStringLiteral("BlobSize=-1"),
        QStringLiteral("CommitRetain=False"),
        QStringLiteral("ConnectTimeout=%1").arg(secondsFrom(kConnectTimeoutVariable, Tfdm::kDefaultConnectTimeout)),
        QStringLiteral("Database=C:\\VALMORA2010\\SOP\\VALMORA.FDB"),
        QStringLiteral("DriverName=Interbase"),
        QStringLiteral("ErrorResourceFile="),
        QStringLiteral("LocaleCode=0000"),
        QStringLiteral("LockTimeout=%1").arg(lockTimeout),
        QStringLiteral("Password=") + qEnvironmentVariable(kDefaultPasswordVariable),
        QStringLiteral("RequestTimeout=%1").arg(requestTimeout),
        QStringLiteral("RoleName=") + roleFrom(kRoleVariable),
        QStringLiteral("ServerCharSet="),
        QStringLiteral("SQLDialect=3"),
        QStringLiteral("Interbase TransIsolation=ReadCommited"),
        QStringLiteral("User_Name=sysdba"),
        QStringLiteral("WaitOnLocks=True"),
    });

    QBorrar = makeQuery(this, Valmora, "QBorrar", {});
    TFacturas = makeQuery(this, Valmora, "TFacturas", "SELECT * FROM FACTURAS WHERE FACT_ID = :ID");
    TFacturas->params().add(Param(QStringLiteral("ID"), FieldType::String, Value::text("0")));
    TVendedores = makeQuery(this, Valmora, "TVendedores", "SELECT * FROM VENDEDORES WHERE VEND_ESTADO = 'A'");
}

Tfdm::~Tfdm()
{
    // The connection closes its queries, then detaches.
    Valmora->setConnected(false);
}

void Tfdm::ConfigurarProviders(QObject* C)
{
    const QObjectList owned = C->children();
    const qsizetype count = owned.size();
    for (qsizetype i = 0; i < count; ++i) {
        QObject* X = owned.at(i);
        if (!X->children().isEmpty()) {
            ConfigurarProviders(X);
        } else if (auto* provider = qobject_cast<DataSetProvider*>(X)) {
            provider->setOnUpdateError([this](DataSetProvider* sender, ClientDataSet& dataSet,
                                              const UpdateError& e, UpdateKind kind,
                                              ResolverResponse& response) {
                ManejarError(sender, dataSet, e, kind, response);
            });
        } else if (auto* client = qobject_cast<ClientDataSet*>(X)) {
            client->setPacketRecords(100);
            const auto hook = [this](ClientDataSet& dataSet, const DatabaseError& e, DataAction& action) {
                ManejarClientError(dataSet, e, action);
            };
            client->setOnPostError(hook);
            client->setOnEditError(hook);
            client->setOnDeleteError(hook);
        }
    }
}

void Tfdm::ManejarClientError(ClientDataSet& DataSet, const DatabaseError& E, DataAction& Action)
{
    Action = DataAction::Abort;
    ResolverResponse ignored = ResolverResponse::Skip;
    ManejarError(nullptr, DataSet, E, UpdateKind::Modify, ignored);
}

void Tfdm::ManejarError(QObject* Sender, ClientDataSet& DataSet, const DatabaseError& E,
                        UpdateKind, ResolverResponse& Response)
{
    ErrorLog::append(E.message());
    Response = ResolverResponse::Abort;
    QString T = E.message();
    if (Sender) {
        const auto* provider = qobject_cast<const DataSetProvider*>(Sender);
        const QString queryName = provider && provider->dataSet() ? provider->dataSet()->objectName() : QString();
        T = ErrorTranslator::providerText(T, queryName);
    } else {
        std::vector<ErrorTranslator::FieldInfo> fields;
        for (const auto& f : DataSet.fields())
            fields.push_back({f->fieldName(), f->required(), f->isNull(), f->isIndexField()});
        T = ErrorTranslator::clientText(T, fields);
    }
    Dialogs::beep();
    Dialogs::showErrorDialog(T);
}
