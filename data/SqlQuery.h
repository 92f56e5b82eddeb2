#pragma once

#include "FieldDef.h"
#include "KeptRows.h"
#include "OutputKind.h"
#include "Params.h"
#include "Row.h"
#include "SqlText.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <optional>
#include <vector>

class FbCursor;
class FbStatement;
class FbTransaction;
class SqlConnection;

// A server-side query: a statement text with named parameters, run on a
// connection. Opening it runs the statement, prepared once per connection,
// in the connection's kept read-only read-committed transaction.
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
    // false: texts are sent as they are, with ? marks taking the values in
    // their order, for executable blocks whose variables are written :NAME.
    void setParamCheck(bool check) { paramCheck_ = check; }

    // Opens with the given parameter values and, when not empty, a command
    // text that stands in for the stored statement for this one run.
    void open(const Params& params, const QByteArray& commandText = {});
    bool active() const { return cursor_ != nullptr; }
    const std::vector<FieldDef>& fieldDefs() const { return columnsOf(fields_); }
    const Columns& columns() const { return fields_; }
    // Up to count rows (all when count < 0). The query closes itself once a
    // request gets fewer rows than it asked for.
    std::vector<Row> fetch(int count);
    // The same rows kept as the server sent them, each read into values
    // only when asked for (KeptRows): for many rows held a long while.
    KeptRows keep(int count);
    void close();

    // Runs a statement without rows, prepared and run in one exchange, in
    // the connection's auto-commit transaction: committed when it succeeds,
    // undone alone when it fails. Given the caller's transaction, runs in it
    // instead and leaves its end to the caller.
    void execute(const Params& params, const QByteArray& commandText = {},
                 FbTransaction* callerTransaction = nullptr);
    // The same for a statement that gives back one integer (an executable
    // block's output): the value, none when it gave NULL.
    std::optional<qint32> executeForInteger(const Params& params, const QByteArray& commandText = {},
                                            FbTransaction* callerTransaction = nullptr);
    // The same for a block that gives back one row of these outputs, in one
    // exchange: a value for each, NULL for each when it gave no row.
    std::vector<Value> executeForOutputs(const Params& params, const std::vector<OutputKind>& outputs,
                                         const QByteArray& commandText = {},
                                         FbTransaction* callerTransaction = nullptr);

private:
    SqlConnection& connection() const;
    // The statement text's parse, kept from the last open or run that had
    // the same text: a query is mostly opened again and again on one text.
    const SqlText& parsed(const QByteArray& commandText);
    std::vector<Value> run(const Params& params, const QByteArray& commandText, FbTransaction* callerTransaction,
                           const std::vector<OutputKind>& outputs);

    SqlConnection* connection_ = nullptr;
    QByteArray sql_;
    Params params_;
    int maxBlobSize_ = -1;
    bool paramCheck_ = true;
    std::optional<SqlText> parsed_;

    // An open's values, kept only while it sends them; the storage stays.
    struct Inputs;
    std::unique_ptr<Inputs> inputs_;
    Columns fields_;
    std::shared_ptr<FbStatement> statement_;
    std::unique_ptr<FbCursor> cursor_;
};
