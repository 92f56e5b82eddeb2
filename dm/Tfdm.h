#pragma once

#include <ClientDataSet.h>
#include <ConnectionDefaults.h>
#include <DataSetProvider.h>

#include <QObject>

class DatabaseError;
class SqlConnection;
class SqlQuery;
class Waits;

// The data module: the one database connection, the queries the main
// window reads and writes through, and the reporter of database errors.
// The program makes its one instance, fdm, before the main window, hands it
// to the window, and destroys it after the window.
class Tfdm : public QObject {
    Q_OBJECT
public:
    // waits: the program's, for the connection.
    explicit Tfdm(Waits& waits, QObject* owner = nullptr);
    ~Tfdm() override;
    // The program's waits, which the connection's calls go through.
    Waits& waits() const { return waits_; }

    // The connection's defaults, in seconds, when the workstation sets
    // none: also for whoever must reckon with a connection made without them.
    static constexpr int kDefaultConnectTimeout = ConnectionDefaults::kConnectTimeout;
    static constexpr int kDefaultRequestTimeout = ConnectionDefaults::kRequestTimeout;

    SqlConnection* Valmora;
    SqlQuery* QBorrar;
    SqlQuery* TFacturas;
    SqlQuery* TVendedores;

    // Hooks the error reporter into every provider and client dataset that
    // C owns, walking into components that own components.
    void ConfigurarProviders(QObject* C);
    // Logs the raw error, shows it as a Spanish sentence and tells the
    // provider to stop. Sender is the provider, or none for a client dataset.
    void ManejarError(QObject* Sender, ClientDataSet& DataSet, const DatabaseError& E,
                      UpdateKind UpdateKind, ResolverResponse& Response);
    void ManejarClientError(ClientDataSet& DataSet, const DatabaseError& E, DataAction& Action);

private:
    Waits& waits_;
};
