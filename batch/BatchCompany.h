#pragma once

#include <ClientDataSet.h>
#include <ConnectionParams.h>
#include <InvoiceSave.h>

#include <QObject>
#include <QString>

#include <memory>

class DataSetProvider;
class SqlConnection;
class SqlQuery;

// The company a list of changes is applied to, without a window: the
// connection, the queries the first pass reads with, and the invoice and
// command chains a save writes through, named and hooked as the window's
// are. The update-error hook shows nothing: it keeps the database's words
// for the row it refused, which the run reports.
class BatchCompany : public QObject {
    Q_OBJECT
public:
    BatchCompany();
    ~BatchCompany() override;

    // Connects to SERVER/datos/COMPANY/valmora.fdb as that login, then pays
    // the debts of this machine's saves there as the window does at each
    // connection. Raises DatabaseError when the connection cannot be made.
    InvoiceSave::Repair connect(const QString& server, const QString& user, const QString& password,
                                const QString& company);

    SqlConnection& connection() { return *connection_; }
    // Reads for the first pass: any statement, rows all at once.
    SqlQuery& reads() { return *reads_; }
    // The invoice being saved, loaded from the row the first pass read.
    ClientDataSet& invoice() { return *invoice_; }
    InvoiceSave& save() { return *save_; }
    // The database's words for the last row the update-error hook refused.
    const QString& lastRefusal() const { return lastRefusal_; }

private:
    SqlConnection* connection_;
    SqlQuery* reads_;
    SqlQuery* invoices_;
    SqlQuery* commandsQuery_;
    DataSetProvider* invoiceProvider_;
    ClientDataSet* invoice_;
    DataSetProvider* commandProvider_;
    ClientDataSet* commands_;
    std::unique_ptr<InvoiceSave> save_;
    QString lastRefusal_;
};
