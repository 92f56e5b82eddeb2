/*
 * Turns a statement text and named values into a Firebird call along one of two paths. The row
 * path starts in open, which leaves a cursor behind for fetch or keep to draw on until the rows
 * run short or close is called. The other path goes through run, which sends the statement, hands
 * back its outputs and leaves nothing open. Both close the earlier cursor first, so a query holds
 * at most one result set, and both share one cached parse of the text.
 */
#include "SqlQuery.h"

#include "DatabaseError.h"
#include "FbAttachment.h"
#include "FbCursor.h"
#include "FbStatement.h"
#include "FbTransaction.h"
#include "SqlConnection.h"
#include "SqlText.h"

#include <QScopeGuard>

namespace {

// With parameter checking the text's name list leads, so a name that stands twice, as in "A = :X
// or B = :X", gives two inputs from one parameter. Without it the parameters go in their own order
// and their names play no part.
void fillInputs(const SqlText& text, const Params& params, std::vector<FbStatement::Input>& inputs)
{
    inputs.clear();
    if (!text.paramCheck()) {
        for (const Param& p : params)
            inputs.push_back({p.dataType(), p.value()});
        return;
    }
    inputs.reserve(text.parameterNames().size());
    for (const QString& name : text.parameterNames()) {
        const Param& p = params.paramByName(name);
        inputs.push_back({p.dataType(), p.value()});
    }
}

std::vector<FbStatement::Input> inputsFor(const SqlText& text, const Params& params)
{
    std::vector<FbStatement::Input> inputs;
    fillInputs(text, params, inputs);
    return inputs;
}

} // namespace

struct SqlQuery::Inputs {
    std::vector<FbStatement::Input> values;
};

SqlQuery::SqlQuery(QObject* owner) : QObject(owner) {}

SqlQuery::~SqlQuery()
{
    close();
}

void SqlQuery::setSqlConnection(SqlConnection* connection)
{
    // Otherwise the former connection's disconnecting would still close the query after it had
    // moved to another.
    if (connection_)
        disconnect(connection_, nullptr, this, nullptr);
    connection_ = connection;
    if (connection_)
        connect(connection_, &SqlConnection::disconnecting, this, &SqlQuery::close);
}

SqlConnection& SqlQuery::connection() const
{
    if (!connection_)
        throw DatabaseError(QStringLiteral("La consulta %1 no tiene conexión").arg(objectName()));
    return *connection_;
}

// The reference points into parsed_ and holds only until a call with another text or another
// paramCheck_ replaces the parse.
const SqlText& SqlQuery::parsed(const QByteArray& sql)
{
    if (!parsed_ || parsed_->original() != sql || parsed_->paramCheck() != paramCheck_)
        parsed_.emplace(sql, paramCheck_);
    return *parsed_;
}

void SqlQuery::open(const Params& params, const QByteArray& commandText)
{
    // Done before anything below can throw, so a failed open leaves the query inactive and not on
    // its former rows.
    close();
    SqlConnection& conn = connection();
    conn.attachment(); // no connection is the first error
    const SqlText& text = parsed(commandText.isEmpty() ? sql_ : commandText);
    if (text.positional().trimmed().isEmpty())
        throw DatabaseError(QStringLiteral("La consulta %1 no tiene texto").arg(objectName()));
    // The values are let go once sent; the list's storage stays for the
    // next open.
    if (!inputs_)
        inputs_ = std::make_unique<Inputs>();
    std::vector<FbStatement::Input>& inputs = inputs_->values;
    const auto release = qScopeGuard([&inputs] { inputs.clear(); });
    fillInputs(text, params, inputs);
    conn.aboutToSend(text.positional());
    FbTransaction& reading = conn.readTransaction();
    auto statement = conn.prepared(text.positional());
    if (!statement->hasResultSet())
        throw DatabaseError(QStringLiteral("La sentencia no devuelve filas"));
    auto cursor = statement->openCursor(reading, inputs);
    // Members change only once the cursor is open; after an earlier throw fields_ still describes
    // the previous open.
    fields_ = statement->columns();
    statement_ = std::move(statement);
    cursor_ = std::move(cursor);
}

std::vector<Row> SqlQuery::fetch(int count)
{
    std::vector<Row> rows;
    if (!cursor_)
        return rows;
    // A negative count, meaning all rows, would become a huge size in the cast.
    if (count > 0)
        rows.reserve(static_cast<std::size_t>(count));
    Row row;
    while (count < 0 || static_cast<int>(rows.size()) < count) {
        // Only a failed read shows the end. With 10 rows, fetch(10) returns them all and stays
        // active; the next fetch returns none and closes.
        if (!cursor_->fetch(row)) {
            close();
            return rows;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

KeptRows SqlQuery::keep(int count)
{
    if (!cursor_)
        return {};
    KeptRows rows = cursor_->keep(count);
    if (count < 0 || static_cast<int>(rows.size()) < count)
        close();
    return rows;
}

void SqlQuery::close()
{
    // The cursor goes before the statement that opened it.
    cursor_.reset();
    statement_.reset();
}

void SqlQuery::execute(const Params& params, const QByteArray& commandText, FbTransaction* callerTransaction)
{
    run(params, commandText, callerTransaction, {});
}

std::optional<qint32> SqlQuery::executeForInteger(const Params& params, const QByteArray& commandText,
                                                  FbTransaction* callerTransaction)
{
    // Index 0 exists because one output kind is asked for and a block without a row still gives a
    // NULL for it; both cases end as nullopt.
    const Value value = run(params, commandText, callerTransaction, {OutputKind::Integer})[0];
    if (value.isNull())
        return std::nullopt;
    return value.toInt();
}

std::vector<Value> SqlQuery::executeForOutputs(const Params& params, const std::vector<OutputKind>& outputs,
                                               const QByteArray& commandText, FbTransaction* callerTransaction)
{
    return run(params, commandText, callerTransaction, outputs);
}

std::vector<Value> SqlQuery::run(const Params& params, const QByteArray& commandText,
                                 FbTransaction* callerTransaction, const std::vector<OutputKind>& outputs)
{
    close();
    SqlConnection& conn = connection();
    FbAttachment& attachment = conn.attachment();
    const SqlText& text = parsed(commandText.isEmpty() ? sql_ : commandText);
    const auto inputs = inputsFor(text, params);
    FbTransaction& transaction = callerTransaction ? *callerTransaction : conn.autoCommitTransaction();
    conn.aboutToSend(text.positional());
    return FbStatement::executeForOutputs(attachment, transaction, text.positional(), inputs, outputs);
}
