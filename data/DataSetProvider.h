#pragma once

#include "ClientDataSet.h"
#include "FieldDef.h"
#include "Params.h"
#include "Row.h"

#include <QObject>

#include <functional>
#include <vector>

class FbTransaction;
class SqlQuery;
class UpdateError;

enum class UpdateKind { Modify, Insert, Delete };
// What an update-error handler tells the provider to do.
enum class ResolverResponse { Skip, Abort };

// Serves a query's rows to a client dataset and writes the client's changes
// back to the query's table.
class DataSetProvider : public QObject {
    Q_OBJECT
public:
    using UpdateErrorEvent = std::function<void(DataSetProvider* sender, ClientDataSet& dataSet,
                                                const UpdateError& e, UpdateKind kind,
                                                ResolverResponse& response)>;

    explicit DataSetProvider(QObject* owner = nullptr);

    SqlQuery* dataSet() const { return dataSet_; }
    void setDataSet(SqlQuery* query) { dataSet_ = query; }
    // A client may replace the query's statement with a command text.
    bool allowCommandText() const { return allowCommandText_; }
    void setAllowCommandText(bool allow) { allowCommandText_ = allow; }
    void setOnUpdateError(UpdateErrorEvent e) { onUpdateError_ = std::move(e); }
    const UpdateErrorEvent& onUpdateError() const { return onUpdateError_; }

    Params fetchParams() const;
    // The query's own columns, good until its next open.
    Columns open(const Params& params, const QByteArray& commandText);
    std::vector<Row> getRecords(int count);
    bool moreRecords() const;
    void close();
    // Runs the query (or the command text) without rows; in the caller's
    // transaction when one is given, else in one committed by itself.
    void execute(const Params& params, const QByteArray& commandText,
                 FbTransaction* callerTransaction = nullptr);

    // Writes each changed row in one transaction, committed only when no
    // more than maxErrors rows failed (any number when maxErrors < 0); an
    // Abort answer stops at the failed row, and the rows written before it
    // are committed with the same rule. Gives the number that failed, and
    // in written the client's rows whose change is now in the database.
    // Given the caller's transaction, writes in it and neither commits nor
    // rolls it back: the caller ends it, with whatever else it wrote there,
    // and written stays empty.
    int applyUpdates(ClientDataSet& client, int maxErrors, FbTransaction* callerTransaction = nullptr,
                     std::vector<int>* written = nullptr);
    // The same for changes the client took earlier (its columns and rows as
    // they stood then); the client is what the error handler is told of.
    int applyUpdates(ClientDataSet& client, const std::vector<FieldDef>& columns,
                     const std::vector<ClientDataSet::Delta>& deltas, int maxErrors,
                     FbTransaction* callerTransaction = nullptr, std::vector<int>* written = nullptr);

private:
    SqlQuery& query() const;
    void checkCommandText(const QByteArray& commandText) const;

    SqlQuery* dataSet_ = nullptr;
    bool allowCommandText_ = false;
    UpdateErrorEvent onUpdateError_;
};
