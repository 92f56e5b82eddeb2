/*
 * Two chains hang on one connection: the first loads and writes one FACTURAS row, the second runs
 * statements whose text is set on its client dataset. InvoiceSave works on the connection and both
 * client datasets, so it is built once they exist. When the provider refuses a row, the hook logs
 * the message, keeps it for the run's report and aborts. connect() comes before reads and saves,
 * since the constructor opens nothing.
 */
#include "BatchCompany.h"

#include <CompanyConnection.h>
#include <DataSetProvider.h>
#include <ErrorLog.h>
#include <Field.h>
#include <SqlConnection.h>
#include <SqlQuery.h>
#include <UpdateError.h>

BatchCompany::BatchCompany()
{
    connection_ = new SqlConnection(this);
    connection_->setObjectName(QStringLiteral("Valmora"));
    connection_->params() = CompanyConnection::defaultParams();
    reads_ = CompanyConnection::makeQuery(this, connection_, "QLote", {});
    // The provider finds the table to write from its query's text.
    invoices_ = CompanyConnection::makeQuery(this, connection_, "TFacturas", "SELECT * FROM FACTURAS WHERE FACT_ID = :ID");
    commandsQuery_ = CompanyConnection::makeQuery(this, connection_, "QBorrar", {});

    invoiceProvider_ = new DataSetProvider(this);
    invoiceProvider_->setObjectName(QStringLiteral("PFactura"));
    invoiceProvider_->setDataSet(invoices_);
    invoiceProvider_->setOnUpdateError([this](DataSetProvider*, ClientDataSet&, const UpdateError& e, UpdateKind,
                                              ResolverResponse& response) {
        // Logged as the window logs it; the report gives the reason.
        ErrorLog::append(e.message());
        // Replaced at each refusal and not cleared by a later success, so it belongs to the
        // current save only when that save's cause is RowRefused.
        lastRefusal_ = e.message();
        response = ResolverResponse::Abort;
    });
    invoice_ = new ClientDataSet(this);
    invoice_->setObjectName(QStringLiteral("CFactura"));
    invoice_->setProviderName(QStringLiteral("PFactura"));
    // What the save reads of the invoice; the two values it writes keep
    // their own kinds, as in the window.
    invoice_->addField(QStringLiteral("PREF_PRE"), FieldType::String, 4);
    invoice_->addField(QStringLiteral("FACT_NUMERO"), FieldType::String, 6, true);
    invoice_->addField(QStringLiteral("VEND_COD"), FieldType::Integer, 0, true).setTypeFixed(true);
    invoice_->addField(QStringLiteral("FACT_VENCE"), FieldType::Date).setTypeFixed(true);

    commandProvider_ = new DataSetProvider(this);
    commandProvider_->setObjectName(QStringLiteral("PBorrar"));
    commandProvider_->setDataSet(commandsQuery_);
    commandProvider_->setAllowCommandText(true);
    commands_ = new ClientDataSet(this);
    commands_->setObjectName(QStringLiteral("CBorrar"));
    commands_->setProviderName(QStringLiteral("PBorrar"));

    // InvoiceSave is handed references to objects this one owns as QObject children. They outlive
    // it: members are destroyed before the QObject base deletes its children.
    save_ = std::make_unique<InvoiceSave>(*connection_, *invoice_, *commands_);
}

BatchCompany::~BatchCompany()
{
    invoice_->close();
    connection_->setConnected(false);
}

InvoiceSave::Repair BatchCompany::connect(const QString& server, const QString& user, const QString& password,
                                          const QString& company)
{
    // Closed before the parameters change, so a second call can move to another company or login.
    connection_->setConnected(false);
    connection_->params().setValue(QStringLiteral("Database"), CompanyConnection::databasePath(server, company));
    connection_->params().setValue(QStringLiteral("User_Name"), user);
    connection_->params().setValue(QStringLiteral("password"), password);
    // The repair's look, the first statement, tells the attachment's id.
    connection_->setConnected(true, SqlConnection::IdFrom::TheFirstStatement);
    // No statement may be sent between the opening and this call, as the first one supplies the
    // attachment's id.
    return save_->connected();
}
