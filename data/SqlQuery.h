#pragma once

#include "FbCursor.h"
#include "FieldDef.h"
#include "Params.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <vector>

class SqlConnection;
class FbStatement;
class FbTransaction;

// A server-side query: a statement text with named parameters, run on a
// connection. Opening it runs the statement in a read-committed transaction
// of its own that ends when the last row has been read or the query closes.
class SqlQuery : public QObject {
    Q_OBJECT
public:
    explicit SqlQuery(QObject* owner = nullptr);
    ~SqlQuery() override;

    SqlConnection* sqlConnection() const { return connection_; }
    void setSqlConnection(SqlConnection* connection);
    const QByteArray& sql() const { return sql_; }
    void setSql(const QByteArray& sql) { sql_ = sql; }
    // The stored parameters, as a client fetches them.
    Params& params() { return params_; }
    const Params& params() const { return params_; }
    int maxBlobSize() const { return maxBlobSize_; }
    void setMaxBlobSize(int size) { maxBlobSize_ = size; }

    // Opens with the given parameter values and, when not empty, a command
    // text that stands in for the stored statement for this one run.
    void open(const Params& params, const QByteArray& commandText = {});
    bool active() const { return cursor_ != nullptr; }
    const std::vector<FieldDef>& fieldDefs() const { return fields_; }
    // Up to count rows (all when count < 0). The query closes itself once a
    // request gets fewer rows than it asked for.
    std::vector<Row> fetch(int count);
    void close();

    // Runs a statement without rows in a transaction of its own, committed
    // when it succeeds; gives the number of rows it touched. Given the
    // caller's transaction, runs in it instead and leaves its end to the
    // caller.
    quint64 execute(const Params& params, const QByteArray& commandText = {},
                    FbTransaction* callerTransaction = nullptr);

private:
    SqlConnection& connection() const;

    SqlConnection* connection_ = nullptr;
    QByteArray sql_;
    Params params_;
    int maxBlobSize_ = -1;

    std::vector<FieldDef> fields_;
    std::unique_ptr<FbTransaction> transaction_;
    std::unique_ptr<FbStatement> statement_;
    std::unique_ptr<FbCursor> cursor_;
};
