#include "DataSetProvider.h"

#include "ClientDataSet.h"
#include "DatabaseError.h"
#include "FbAttachment.h"
#include "FbStatement.h"
#include "FbTransaction.h"
#include "SqlConnection.h"
#include "SqlQuery.h"
#include "SqlText.h"
#include "UpdateError.h"

#include <optional>
#include <utility>

DataSetProvider::DataSetProvider(QObject* owner) : QObject(owner) {}

SqlQuery& DataSetProvider::query() const
{
    if (!dataSet_)
        throw DatabaseError(QStringLiteral("%1: el proveedor no tiene consulta").arg(objectName()));
    return *dataSet_;
}

void DataSetProvider::checkCommandText(const QByteArray& commandText) const
{
    if (!commandText.isEmpty() && !allowCommandText_)
        throw DatabaseError(QStringLiteral("%1: el proveedor no acepta texto de comando").arg(objectName()));
}

Params DataSetProvider::fetchParams() const
{
    return query().params();
}

Columns DataSetProvider::open(const Params& params, const QByteArray& commandText)
{
    checkCommandText(commandText);
    SqlQuery& q = query();
    q.open(params, commandText);
    return q.columns();
}

std::vector<Row> DataSetProvider::getRecords(int count)
{
    return query().fetch(count);
}

bool DataSetProvider::moreRecords() const
{
    return dataSet_ && dataSet_->active();
}

void DataSetProvider::close()
{
    if (dataSet_)
        dataSet_->close();
}

void DataSetProvider::execute(const Params& params, const QByteArray& commandText, FbTransaction* callerTransaction)
{
    checkCommandText(commandText);
    query().execute(params, commandText, callerTransaction);
}

namespace {

// A column's name as the statement needs it: quoted when it is not a plain
// upper-case identifier.
QByteArray identifier(const QByteArray& name)
{
    bool plain = !name.isEmpty() && name[0] >= 'A' && name[0] <= 'Z';
    for (const char c : name)
        plain = plain && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$');
    if (plain)
        return name;
    QByteArray quoted = name;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

// Blobs and arrays are read by id: their values cannot find a row.
bool findsTheRow(const FieldDef& def)
{
    return def.type != FieldType::Blob && def.type != FieldType::Bytes && def.type != FieldType::Array;
}

// The row's update: the changed columns set, the row found by every value
// it had when it was read (blobs and arrays aside), each value a bound
// parameter in its own column's type, length, scale and character set, so
// that it goes back exactly as it came.
QByteArray updateStatement(const QByteArray& table, const std::vector<FieldDef>& defs,
                           const ClientDataSet::Delta& delta, std::vector<FbStatement::Input>& inputs)
{
    QByteArray set;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        if ((*delta.original)[i] == (*delta.current)[i])
            continue;
        set += (set.isEmpty() ? "" : ", ") + identifier(defs[i].name) + " = ?";
        inputs.push_back({defs[i].type, (*delta.current)[i], defs[i].format, defs[i].name});
    }
    if (set.isEmpty())
        return {};
    QByteArray where;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        if (!findsTheRow(defs[i]))
            continue;
        where += where.isEmpty() ? "" : " AND ";
        if ((*delta.original)[i].isNull()) {
            where += identifier(defs[i].name) + " IS NULL";
        } else {
            where += identifier(defs[i].name) + " = ?";
            inputs.push_back({defs[i].type, (*delta.original)[i], defs[i].format, defs[i].name});
        }
    }
    return "UPDATE " + table + " SET " + set + " WHERE " + where;
}

} // namespace

int DataSetProvider::applyUpdates(ClientDataSet& client, int maxErrors, FbTransaction* callerTransaction,
                                  std::vector<int>* written)
{
    return applyUpdates(client, client.fieldDefs(), client.deltas(), maxErrors, callerTransaction, written);
}

int DataSetProvider::applyUpdates(ClientDataSet& client, const std::vector<FieldDef>& columns,
                                  const std::vector<ClientDataSet::Delta>& deltas, int maxErrors,
                                  FbTransaction* callerTransaction, std::vector<int>* written)
{
    SqlQuery& q = query();
    const QByteArray table = SqlText(q.sql()).tableName();
    if (table.isEmpty())
        throw DatabaseError(QStringLiteral("%1: no se sabe qué tabla actualizar").arg(objectName()));
    SqlConnection* conn = q.sqlConnection();
    if (!conn)
        throw DatabaseError(QStringLiteral("%1: la consulta no tiene conexión").arg(objectName()));
    FbAttachment& attachment = conn->attachment();

    std::optional<FbTransaction> own;
    if (!callerTransaction)
        own.emplace(attachment, conn->waitOnLocks(), FbTransaction::Mode::ReadWrite, conn->lockTimeout());
    FbTransaction& transaction = callerTransaction ? *callerTransaction : *own;
    int errors = 0;
    std::vector<int> done; // the rows this transaction holds written
    for (const auto& delta : deltas) {
        std::vector<FbStatement::Input> inputs;
        const QByteArray sql = updateStatement(table, columns, delta, inputs);
        if (sql.isEmpty()) {
            done.push_back(delta.row); // nothing of it differs from the database
            continue;
        }
        try {
            conn->aboutToSend(sql);
            // Sent, run and checked in one exchange: RETURNING gives a value
            // for the one row changed, none when no row had the values read,
            // and the server refuses a change of more than one row.
            bool found = false;
            try {
                found = FbStatement::executeOnce(attachment, transaction, sql + " RETURNING 1", inputs, true);
            } catch (const DatabaseError& e) {
                if (e.moreThanOneRow())
                    throw UpdateError(QStringLiteral("Update affected more than 1 record."));
                throw;
            }
            if (!found)
                throw UpdateError(UpdateError::rowNotFound());
            done.push_back(delta.row);
        } catch (const DatabaseError& e) {
            // With the attachment gone there is no row to report on, and a
            // row another transaction holds is no fault of the row: the
            // apply itself has failed, and its caller words it.
            if (e.connectionLost() || e.lockConflict())
                throw;
            ++errors;
            ResolverResponse response = ResolverResponse::Skip;
            if (onUpdateError_)
                onUpdateError_(this, client, UpdateError(e), UpdateKind::Modify, response);
            if (response == ResolverResponse::Abort || (maxErrors >= 0 && errors > maxErrors))
                break;
        }
    }
    if (own) {
        if (maxErrors >= 0 && errors > maxErrors) {
            own->rollback();
        } else {
            own->commit();
            if (written)
                *written = std::move(done);
        }
    }
    return errors;
}
