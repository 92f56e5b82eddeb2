#pragma once

#include "Field.h"
#include "FieldDef.h"
#include "Params.h"
#include "Row.h"

#include <QObject>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class DataSetProvider;
class DatabaseError;
class FbTransaction;

enum class DataSetState { Inactive, Browse, Edit };
// What an error event tells the dataset to do with the failed operation.
enum class DataAction { Fail, Abort };

// Rows held in memory with their pending changes. It reaches its provider
// by name among its owner's components, takes rows from it in packets and
// gives the changes back to it to be written.
class ClientDataSet : public QObject {
    Q_OBJECT
public:
    using ErrorEvent = std::function<void(ClientDataSet& dataSet, const DatabaseError& e, DataAction& action)>;

    explicit ClientDataSet(QObject* owner = nullptr);
    ~ClientDataSet() override;

    const QString& providerName() const { return providerName_; }
    void setProviderName(const QString& name) { providerName_ = name; }
    // Rows asked of the provider per request; -1 asks for all at once.
    int packetRecords() const { return packetRecords_; }
    void setPacketRecords(int count) { packetRecords_ = count; }
    const QByteArray& commandText() const { return commandText_; }
    void setCommandText(const QByteArray& text) { commandText_ = text; }
    Params& params() { return params_; }
    // Replaces the parameters with those of the provider's query.
    void fetchParams();

    // Persistent fields, declared before the dataset is opened.
    Field& addField(const QString& fieldName, FieldType type, int size = 0, bool required = false);
    const std::vector<std::unique_ptr<Field>>& fields() const { return fields_; }
    Field* findField(const QString& fieldName) const;
    // Changes whenever the fields are built or bound anew, and differs
    // between datasets: a field found earlier by name is still the one
    // while this stays the same.
    quint64 fieldsBinding() const { return fieldsBinding_; }
    Field& fieldByName(const QString& fieldName) const;

    void open();
    // Opens on rows the program already holds, with no provider behind it.
    void openInMemory(std::vector<FieldDef> defs, std::vector<Row> rows);
    void close();
    // Runs the command text (or the provider's statement) without rows; in
    // the caller's transaction when one is given.
    void execute(FbTransaction* callerTransaction = nullptr);
    bool active() const { return state_ != DataSetState::Inactive; }
    DataSetState state() const { return state_; }

    // Rows fetched so far; more come on demand.
    int recordCount() const { return static_cast<int>(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }
    bool allFetched() const { return allFetched_; }
    bool fetchMore();
    int recNo() const { return current_; }
    void setRecNo(int row);
    // The row whose field holds the value, fetching further packets as
    // needed; -1 when no row has it.
    int locate(const Field& field, const Value& value);
    Value rowValue(int row, const Field& field) const;

    void edit();
    // The bound controls hand over what they hold first; a value one of
    // them refuses is raised from here, the row still in edit mode.
    void post();
    void cancel();
    // Writes the pending changes through the provider; gives the number of
    // rows that could not be written. The rows it committed stop being
    // pending; those it did not write stay. Given the caller's transaction, the
    // changes are written in it and stay pending until the caller, having
    // committed it, calls mergeChangeLog: a rollback leaves them to be
    // applied again.
    int applyUpdates(int maxErrors, FbTransaction* callerTransaction = nullptr);
    // The pending changes are now the rows as read.
    void mergeChangeLog();
    // For a bound control answering updateRecord: runs its hand-over and
    // keeps its error for post to raise once the signal has returned, as no
    // exception may leave a slot Qt called. After a refusal the remaining
    // controls hand over nothing.
    void handOver(const std::function<void()>& write);
    int changeCount() const { return static_cast<int>(originals_.size()); }

    Value fieldValue(const Field& field) const;
    void setFieldValue(const Field& field, const Value& value);

    // While disabled, the bound controls are not told of each step; the
    // last enableControls tells them once of what changed meanwhile. Calls
    // nest; every disableControls needs its enableControls.
    void disableControls();
    void enableControls();
    // While enableControls sends a held state change that a held data
    // change follows: a control that redraws on both can wait for the
    // second.
    bool dataChangeFollows() const { return dataChangeFollows_; }

    void setOnEditError(ErrorEvent e) { onEditError_ = std::move(e); }
    void setOnPostError(ErrorEvent e) { onPostError_ = std::move(e); }
    void setOnDeleteError(ErrorEvent e) { onDeleteError_ = std::move(e); }
    const ErrorEvent& onEditError() const { return onEditError_; }
    const ErrorEvent& onPostError() const { return onPostError_; }
    const ErrorEvent& onDeleteError() const { return onDeleteError_; }

    // For the provider: every column as the query gave it, and each changed
    // row as it was read and as it is now.
    struct Delta {
        int row;
        const Row* original;
        const Row* current;
    };
    const std::vector<FieldDef>& fieldDefs() const { return columnsOf(fieldDefs_); }
    std::vector<Delta> deltas() const;

    // The pending changes and the current row as they stand now, copied:
    // what a save writes once the operator has confirmed it, whatever the
    // dataset holds or is told afterwards.
    struct Changes {
        struct Change {
            int row;
            Row original;
            Row current;
        };
        Columns columns;
        std::vector<Change> changes;
        Row shown; // the current row, changed or not; empty with none
        int shownRow = -1;
        const std::vector<FieldDef>& fieldDefs() const { return columnsOf(columns); }
        std::vector<Delta> deltas() const;
        // The value the row shown holds in the field's column.
        Value value(const Field& field) const;
        // What the row shown held in the field's column as it was read.
        Value original(const Field& field) const;
    };
    Changes pendingChanges() const;
    // Writes changes taken earlier through the provider, in the caller's
    // transaction; the dataset's own pending changes are left as they are
    // (mergeChangeLog once the caller has committed).
    int applyUpdates(const Changes& changes, int maxErrors, FbTransaction* callerTransaction);

signals:
    void stateChanged();
    // The current row, its values or the whole contents changed.
    void dataChanged();
    // Bound controls hand over what they hold before the row is posted,
    // each through handOver.
    void updateRecord();

private:
    DataSetProvider& provider() const;
    void bindFields();
    [[noreturn]] void fail(const ErrorEvent& event, const DatabaseError& e);
    void setState(DataSetState state);
    void notifyDataChanged();

    QString providerName_;
    int packetRecords_ = -1;
    QByteArray commandText_;
    Params params_;

    std::vector<std::unique_ptr<Field>> fields_;
    bool persistentFields_ = false;
    quint64 fieldsBinding_;
    Columns fieldDefs_;
    Columns boundDefs_; // the columns the persistent fields were bound to
    std::vector<Row> rows_;
    std::map<int, Row> originals_;
    Row editBuffer_;
    int current_ = -1;
    bool allFetched_ = true;
    DataSetState state_ = DataSetState::Inactive;
    int controlsDisabled_ = 0;
    bool stateChangeHeld_ = false;
    bool dataChangeHeld_ = false;
    bool dataChangeFollows_ = false;
    std::exception_ptr refusal_; // the first hand-over's error of this post

    ErrorEvent onEditError_;
    ErrorEvent onPostError_;
    ErrorEvent onDeleteError_;
};
