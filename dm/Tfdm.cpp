/*
 * Builds the data module's connection and queries and funnels database errors into one reporter.
 * The constructor only prepares objects and parameters, with no connect call of its own.
 * ConfigurarProviders then installs hooks on the datasets and providers below an object, and these
 * lead to ManejarError, directly for a provider and through ManejarClientError for a client
 * dataset. The hooks capture this module, so it must outlive whatever can still fire them.
 */
#include "Tfdm.h"

#include <CompanyConnection.h>
#include <DatabaseError.h>
#include <Dialogs.h>
#include <ErrorLog.h>
#include <ErrorTranslator.h>
#include <SqlConnection.h>
#include <SqlQuery.h>
#include <UpdateError.h>

Tfdm::Tfdm(Waits& waits, QObject* owner) : QObject(owner), waits_(waits)
{
    setObjectName(QStringLiteral("fdm"));

    Valmora = new SqlConnection(this, &waits);
    Valmora->setObjectName(QStringLiteral("Valmora"));
    Valmora->setProperty("ConnectionName", QStringLiteral("IBLocal"));
    Valmora->setProperty("DriverName", QStringLiteral("Interbase"));
    Valmora->setProperty("LoginPrompt", false);
    Valmora->setProperty("KeepConnection", true);
    Valmora->params() = CompanyConnection::defaultParams();

    QBorrar = CompanyConnection::makeQuery(this, Valmora, "QBorrar", {});
    TFacturas = CompanyConnection::makeQuery(this, Valmora, "TFacturas", "SELECT * FROM FACTURAS WHERE FACT_ID = :ID");
    // ID exists from the start, holding the text "0", so that a caller can find it by name and set
    // the real id before opening.
    TFacturas->params().add(Param(QStringLiteral("ID"), FieldType::String, Value::text("0")));
    TVendedores = CompanyConnection::makeQuery(this, Valmora, "TVendedores", "SELECT * FROM VENDEDORES WHERE VEND_ESTADO = 'A'");
}

Tfdm::~Tfdm()
{
    // The connection closes its queries, then detaches.
    Valmora->setConnected(false);
}

void Tfdm::ConfigurarProviders(QObject* C)
{
    // The loop walks a copy of the child list, so its indexes and count stay fixed whatever
    // happens to C's own list.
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
            // One handler serves post, edit and delete: the reporter does not tell them apart.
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
    // The null sender below selects the client wording. Modify and the response are mere fillers,
    // as ManejarError ignores the kind and this path answers through Action alone.
    Action = DataAction::Abort;
    ResolverResponse ignored = ResolverResponse::Skip;
    ManejarError(nullptr, DataSet, E, UpdateKind::Modify, ignored);
}

void Tfdm::ManejarError(QObject* Sender, ClientDataSet& DataSet, const DatabaseError& E,
                        UpdateKind, ResolverResponse& Response)
{
    // The untranslated message is logged before the dialog waits for the operator.
    ErrorLog::append(E.message());
    Response = ResolverResponse::Abort;
    QString T = E.message();
    if (Sender) {
        const auto* provider = qobject_cast<const DataSetProvider*>(Sender);
        // A sender that is no provider, or has no dataset, gives an empty query name.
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
