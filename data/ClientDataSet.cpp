/*
 * Keeps a query's rows in memory, lets the current one be edited in a separate buffer, and
 * remembers how each changed row first looked until the change is written. open() takes the
 * columns and the first packet from the provider, binds the fields to columns by name, and
 * fetchMore() appends later packets. edit() copies the current row into the buffer, post() puts it
 * back and notes the original, and applyUpdates() hands originals and current rows to the
 * provider. Listeners learn of changes by two signals, which disableControls() holds back until
 * the matching enableControls().
 */
#include "ClientDataSet.h"

#include "Abort.h"
#include "DataSetProvider.h"
#include "DatabaseError.h"

#include <QScopeGuard>

#include <algorithm>
#include <atomic>

#include <utility>

namespace {

// Numbers start at 1 and are not given twice in a process, even across data sets, so comparing a
// remembered number with the present one tells whether the fields were added to or bound anew
// since.
quint64 newFieldsBinding()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace

ClientDataSet::ClientDataSet(QObject* owner) : QObject(owner), fieldsBinding_(newFieldsBinding()) {}

ClientDataSet::~ClientDataSet()
{
    // The provider may already be gone with the rest of the owner.
    rows_.clear();
}

// Looked up by name at each call, among the direct children of this set's owner only. A set
// without an owner or without a provider name fails like one whose name matches nothing.
DataSetProvider& ClientDataSet::provider() const
{
    DataSetProvider* p = nullptr;
    if (parent() && !providerName_.isEmpty())
        p = parent()->findChild<DataSetProvider*>(providerName_, Qt::FindDirectChildrenOnly);
    if (!p)
        throw DatabaseError(QStringLiteral("%1: no se encontró el proveedor de datos \"%2\"")
                                .arg(objectName(), providerName_));
    return *p;
}

void ClientDataSet::fetchParams()
{
    params_ = provider().fetchParams();
}

Field& ClientDataSet::addField(const QString& fieldName, FieldType type, int size, bool required)
{
    // From the first declared field on, bindFields() keeps the declared list and looks for a
    // column for each, instead of making one field per column. The reference returned stays good
    // as the list grows, since the list holds pointers.
    persistentFields_ = true;
    fieldsBinding_ = newFieldsBinding();
    fields_.push_back(std::make_unique<Field>(*this, fieldName, type, size, required));
    return *fields_.back();
}

Field* ClientDataSet::findField(const QString& fieldName) const
{
    // The bound controls look their fields up at every change, by the
    // name as declared: an exact match first spares them a folding compare
    // of every name of that length. Names that differ in length never
    // match, whatever their case.
    for (const auto& f : fields_)
        if (f->fieldName() == fieldName)
            return f.get();
    for (const auto& f : fields_)
        if (f->fieldName().size() == fieldName.size() && f->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field& ClientDataSet::fieldByName(const QString& fieldName) const
{
    if (Field* f = findField(fieldName))
        return *f;
    throw DatabaseError(QStringLiteral("%1: no existe el campo '%2'").arg(objectName(), fieldName));
}

namespace {

// A CHAR column may stand where text is declared, and the other way round;
// a dialect-1 DATE (a TIMESTAMP) where a date is.
bool sameKind(FieldType declared, const FieldDef& column)
{
    const auto text = [](FieldType x) { return x == FieldType::String || x == FieldType::FixedString; };
    return declared == column.type || (text(declared) && text(column.type))
        || (declared == FieldType::Date && column.legacyDate);
}

QString kindText(FieldType type)
{
    switch (type) {
    case FieldType::Integer: return QStringLiteral("un número entero");
    case FieldType::String:
    case FieldType::FixedString: return QStringLiteral("texto");
    case FieldType::Date: return QStringLiteral("una fecha");
    case FieldType::Numeric: return QStringLiteral("un número con decimales");
    case FieldType::Blob: return QStringLiteral("un texto largo");
    case FieldType::Float: return QStringLiteral("un número de coma flotante");
    case FieldType::Time: return QStringLiteral("una hora");
    case FieldType::Timestamp: return QStringLiteral("una fecha con hora");
    case FieldType::Boolean: return QStringLiteral("un valor lógico");
    case FieldType::Bytes: return QStringLiteral("datos binarios");
    case FieldType::Array: return QStringLiteral("un arreglo");
    case FieldType::Unknown: break;
    }
    return QStringLiteral("un tipo de dato que este programa no lee");
}

// Compared place by place, because a bound field holds a column's index: the same columns in
// another order count as different. A change of size or of required alone does not force a new
// binding.
bool sameColumns(const std::vector<FieldDef>& a, const std::vector<FieldDef>& b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](const FieldDef& x, const FieldDef& y) {
               return x.type == y.type && x.name == y.name;
           });
}
} // namespace

void ClientDataSet::bindFields()
{
    // Reopening the same query gives the same columns: the persistent
    // fields stay bound as they were.
    if (persistentFields_ && (fieldDefs_ == boundDefs_ || sameColumns(fieldDefs(), columnsOf(boundDefs_))))
        return;
    // Forgotten before the work starts: if a column is missing or of the wrong kind, the throw
    // leaves no record of a finished binding, and the next open binds again.
    boundDefs_.reset();
    fieldsBinding_ = newFieldsBinding();
    const std::vector<FieldDef>& defs = fieldDefs();
    std::vector<QString> columns;
    columns.reserve(defs.size());
    for (const FieldDef& def : defs)
        columns.push_back(QString::fromLatin1(def.name));
    if (!persistentFields_) {
        // Fields that were not declared live only until the next binding; pointers to them must
        // not be kept across an open.
        fields_.clear();
        for (std::size_t i = 0; i < defs.size(); ++i)
            fields_.push_back(std::make_unique<Field>(*this, columns[i], defs[i].type,
                                                      defs[i].size, defs[i].required));
    }
    for (std::size_t n = 0; n < fields_.size(); ++n) {
        auto& f = fields_[n];
        // -1 means no column found yet; the test after the search relies on it, and the value
        // readers give an empty value for it.
        f->setColumn(-1);
        // Fields are mostly declared in the query's column order: the
        // column at the field's own position is tried first.
        for (std::size_t k = 0; k < columns.size(); ++k) {
            // Wraps round to cover the columns before the field's own position: with 5 columns,
            // field 3 tries 3, 4, 0, 1, 2.
            const std::size_t i = (n + k) % columns.size();
            if (f->fieldName().size() == columns[i].size()
                && f->fieldName().compare(columns[i], Qt::CaseInsensitive) == 0) {
                const FieldType t = defs[i].type;
                if (!sameKind(f->dataType(), defs[i])) {
                    // Only a field the program writes needs its own kind;
                    // any other one carries the column as it is.
                    if (f->typeFixed())
                        throw DatabaseError(QStringLiteral("La columna %1 guarda %2, y este programa necesita ahí %3.")
                                                .arg(f->fieldName(), kindText(t), kindText(f->dataType())));
                    f->setDataType(t);
                }
                f->setColumn(static_cast<int>(i));
                break;
            }
        }
        if (f->column() < 0)
            throw DatabaseError(QStringLiteral("%1: no existe el campo '%2'").arg(objectName(), f->fieldName()));
    }
    if (persistentFields_)
        boundDefs_ = fieldDefs_;
}

void ClientDataSet::open()
{
    if (active())
        return;
    DataSetProvider& p = provider();
    fieldDefs_ = p.open(params_, commandText_);
    // The state is still Inactive here, so a failure while binding or reading has only to close
    // the provider's query and drop what was loaded; the set stays closed and can be opened again.
    try {
        bindFields();
        rows_ = p.getRecords(packetRecords_);
        allFetched_ = !p.moreRecords();
    } catch (...) {
        p.close();
        fieldDefs_.reset();
        rows_.clear();
        throw;
    }
    current_ = rows_.empty() ? -1 : 0;
    originals_.clear();
    setState(DataSetState::Browse);
    notifyDataChanged();
}

void ClientDataSet::openInMemory(std::vector<FieldDef> defs, std::vector<Row> rows)
{
    // Closing first drops the rows, the pending originals and any edit of the earlier contents.
    // With allFetched_ set below, fetchMore() and close() do not turn to a provider, so none is
    // needed.
    close();
    fieldDefs_ = std::make_shared<const std::vector<FieldDef>>(std::move(defs));
    bindFields();
    rows_ = std::move(rows);
    allFetched_ = true;
    current_ = rows_.empty() ? -1 : 0;
    setState(DataSetState::Browse);
    notifyDataChanged();
}

void ClientDataSet::close()
{
    if (!active())
        return;
    // The provider's query is closed only if rows were left unread. The lookup is repeated here
    // rather than calling provider(), which throws when there is none: closing must work without
    // one.
    if (!allFetched_) {
        if (DataSetProvider* p = parent() ? parent()->findChild<DataSetProvider*>(providerName_, Qt::FindDirectChildrenOnly) : nullptr)
            p->close();
    }
    rows_.clear();
    originals_.clear();
    editBuffer_.clear();
    current_ = -1;
    allFetched_ = true;
    setState(DataSetState::Inactive);
    notifyDataChanged();
}

void ClientDataSet::execute(FbTransaction* callerTransaction)
{
    provider().execute(params_, commandText_, callerTransaction);
}

bool ClientDataSet::fetchMore()
{
    if (!active() || allFetched_)
        return false;
    DataSetProvider& p = provider();
    if (!p.moreRecords()) {
        // The provider's query closed under the rows not yet read, as it
        // does with its connection: the rows held stay, and the rest come
        // through the connection there is now, after as many as are held.
        p.open(params_, commandText_);
        // Skips the rows already held, at most 1000 at a time: with 2500 held it asks for 1000,
        // 1000 and 500. A shorter packet just leaves more to skip, and the loop ends early if the
        // query runs out.
        for (auto held = rows_.size(); held > 0 && p.moreRecords();) {
            const std::size_t skipped = p.getRecords(static_cast<int>(std::min<std::size_t>(held, 1000))).size();
            held -= std::min(held, skipped);
        }
    }
    std::vector<Row> more = p.getRecords(packetRecords_);
    allFetched_ = !p.moreRecords();
    const bool got = !more.empty();
    for (Row& r : more)
        rows_.push_back(std::move(r));
    // A set that was empty until now gets its first row as the current one.
    if (current_ < 0 && !rows_.empty())
        current_ = 0;
    if (got)
        notifyDataChanged();
    return got;
}

void ClientDataSet::setRecNo(int row)
{
    if (row < 0 || row >= recordCount() || row == current_)
        return;
    // Leaving a row posts its edit. If post() throws, the current row does not change and the edit
    // stays open.
    if (state_ == DataSetState::Edit)
        post();
    current_ = row;
    notifyDataChanged();
}

// Searches from the first row and fetches further packets as needed, going on from where it
// stopped. Gives the row's index without making it current, or -1 once all rows are read. It
// compares the rows as posted, so an edit not yet posted is not seen. The field must be bound to a
// column.
int ClientDataSet::locate(const Field& field, const Value& value)
{
    int row = 0;
    for (;;) {
        for (; row < recordCount(); ++row)
            if (rows_[row][field.column()] == value)
                return row;
        if (!fetchMore())
            return -1;
    }
}

Value ClientDataSet::rowValue(int row, const Field& field) const
{
    if (row < 0 || row >= recordCount() || field.column() < 0)
        return {};
    return rows_[row][field.column()];
}

Value ClientDataSet::fieldValue(const Field& field) const
{
    if (field.column() < 0 || current_ < 0)
        return {};
    // During an edit the current row reads from the buffer, while rowValue() goes on giving the
    // posted values.
    const Row& row = state_ == DataSetState::Edit ? editBuffer_ : rows_[current_];
    return row[field.column()];
}

void ClientDataSet::setFieldValue(const Field& field, const Value& value)
{
    if (state_ != DataSetState::Edit)
        throw DatabaseError(QStringLiteral("%1: el registro no está en edición").arg(objectName()));
    Value v = value;
    if (v.isDate() && fieldDefs()[static_cast<std::size_t>(field.column())].legacyDate) {
        // The day changes; the time of day stays as stored (midnight when
        // the column was empty), as the suite's programs keep it.
        const Value& stored = rows_[current_][field.column()];
        v = Value::timestamp(v.toDate(), stored.isTimestamp() ? stored.ticks() : 0);
    }
    // Writing the value already there sends no signal.
    if (editBuffer_[field.column()] == v)
        return;
    editBuffer_[field.column()] = std::move(v);
    notifyDataChanged();
}

// Does not return: it throws the error, or the silent Abort if the handler chose that. edit() and
// post() rely on this, as going on would read row -1 or store a row that lacks a required value.
void ClientDataSet::fail(const ErrorEvent& event, const DatabaseError& e)
{
    DataAction action = DataAction::Fail;
    if (event)
        event(*this, e, action);
    if (action == DataAction::Abort)
        throw Abort();
    throw e;
}

void ClientDataSet::edit()
{
    if (state_ == DataSetState::Edit)
        return;
    try {
        if (state_ == DataSetState::Inactive)
            throw DatabaseError(QStringLiteral("%1: el conjunto de datos está cerrado").arg(objectName()));
        if (current_ < 0)
            throw DatabaseError(QStringLiteral("%1: no hay registro para editar").arg(objectName()));
    } catch (const DatabaseError& e) {
        fail(onEditError_, e);
    }
    // Work goes on in a copy, so cancel() has only to drop it.
    editBuffer_ = rows_[current_];
    setState(DataSetState::Edit);
}

void ClientDataSet::post()
{
    if (state_ != DataSetState::Edit)
        throw DatabaseError(QStringLiteral("%1: el registro no está en edición").arg(objectName()));
    // Listeners of updateRecord() write their pending values through handOver(), which keeps an
    // exception instead of letting it cross the signal. It is raised here once they have all run,
    // with the set still in Edit and the buffer kept.
    refusal_ = nullptr;
    emit updateRecord();
    if (std::exception_ptr refused = std::exchange(refusal_, nullptr))
        std::rethrow_exception(refused);
    // Checked after the listeners have written, so that the values tested are the ones about to be
    // stored.
    try {
        for (const auto& f : fields_)
            if (f->required() && f->isNull())
                throw DatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->fieldName()));
    } catch (const DatabaseError& e) {
        fail(onPostError_, e);
    }
    if (editBuffer_ != rows_[current_]) {
        // Only the first original is kept. Say row 3 holds A: posting B records A, posting C
        // leaves A recorded, and posting A again removes the entry, so nothing is sent for that
        // row.
        originals_.try_emplace(current_, rows_[current_]);
        rows_[current_] = std::move(editBuffer_);
        if (originals_[current_] == rows_[current_])
            originals_.erase(current_);
    }
    editBuffer_.clear();
    setState(DataSetState::Browse);
    notifyDataChanged();
}

// Drops only the edit in progress; changes of the same row posted earlier stay pending.
void ClientDataSet::cancel()
{
    if (state_ != DataSetState::Edit)
        return;
    editBuffer_.clear();
    setState(DataSetState::Browse);
    notifyDataChanged();
}

// The entries point into originals_ and rows_, so they must be used before rows are fetched,
// posted or closed.
std::vector<ClientDataSet::Delta> ClientDataSet::deltas() const
{
    std::vector<Delta> out;
    for (const auto& [row, original] : originals_)
        out.push_back({row, &original, &rows_[row]});
    return out;
}

std::vector<ClientDataSet::Delta> ClientDataSet::Changes::deltas() const
{
    std::vector<Delta> out;
    for (const Change& c : changes)
        out.push_back({c.row, &c.original, &c.current});
    return out;
}

Value ClientDataSet::Changes::value(const Field& field) const
{
    const auto column = static_cast<std::size_t>(field.column());
    // An unbound field's -1 turns into a huge unsigned number, fails this test and gives an empty
    // value.
    return column < shown.size() ? shown[column] : Value();
}

Value ClientDataSet::Changes::original(const Field& field) const
{
    const auto column = static_cast<std::size_t>(field.column());
    for (const Change& c : changes)
        if (c.row == shownRow && column < c.original.size())
            return c.original[column];
    // The shown row has no posted change, so its original is what is shown.
    return value(field);
}

// A copy, which later edits, fetches or a close of this set leave as it is. An edit not yet posted
// appears only in the shown row, not among the changes.
ClientDataSet::Changes ClientDataSet::pendingChanges() const
{
    Changes out;
    out.columns = fieldDefs_;
    for (const auto& [row, original] : originals_)
        out.changes.push_back({row, original, rows_[static_cast<std::size_t>(row)]});
    out.shownRow = current_;
    if (current_ >= 0)
        out.shown = state_ == DataSetState::Edit ? editBuffer_ : rows_[static_cast<std::size_t>(current_)];
    return out;
}

// Applies a copy taken earlier by pendingChanges(). Unlike the overload below, it strikes nothing
// from originals_, so those rows stay pending here.
int ClientDataSet::applyUpdates(const Changes& changes, int maxErrors, FbTransaction* callerTransaction)
{
    if (changes.changes.empty())
        return 0;
    return provider().applyUpdates(*this, changes.fieldDefs(), changes.deltas(), maxErrors, callerTransaction);
}

int ClientDataSet::applyUpdates(int maxErrors, FbTransaction* callerTransaction)
{
    // An open edit is posted first to go out with the rest; if that throws, nothing has been sent.
    if (state_ == DataSetState::Edit)
        post();
    if (originals_.empty())
        return 0;
    std::vector<int> written;
    const int failed = provider().applyUpdates(*this, maxErrors, callerTransaction, &written);
    // What the provider committed is no longer pending; a rolled-back apply
    // (more failures than allowed) committed nothing, and a failed row or
    // one an Abort answer left unsent stays to be applied again.
    for (const int row : written)
        originals_.erase(row);
    return failed;
}

void ClientDataSet::mergeChangeLog()
{
    // The rows as they now stand become the base for later changes; nothing is sent to the
    // database.
    originals_.clear();
}

void ClientDataSet::handOver(const std::function<void()>& write)
{
    // The first failure wins: later writes are skipped until post() clears it, so the error raised
    // is the one that came first.
    if (refusal_)
        return;
    try {
        write();
    } catch (...) {
        refusal_ = std::current_exception();
    }
}

void ClientDataSet::setState(DataSetState state)
{
    if (state_ == state)
        return;
    state_ = state;
    // However many changes happen while controls are disabled, one signal follows, even if the
    // state has returned to where it began.
    if (controlsDisabled_ > 0)
        stateChangeHeld_ = true;
    else
        emit stateChanged();
}

void ClientDataSet::notifyDataChanged()
{
    if (controlsDisabled_ > 0)
        dataChangeHeld_ = true;
    else
        emit dataChanged();
}

void ClientDataSet::disableControls()
{
    ++controlsDisabled_;
}

void ClientDataSet::enableControls()
{
    // Calls nest: two disables need two enables before anything is sent, and an enable without a
    // disable does nothing.
    if (controlsDisabled_ == 0 || --controlsDisabled_ > 0)
        return;
    // The flags are cleared before sending, so a listener that disables and enables controls again
    // does not send the same held signals twice.
    const bool state = std::exchange(stateChangeHeld_, false);
    const bool data = std::exchange(dataChangeHeld_, false);
    if (state) {
        // Set only while stateChanged() is being sent, so its listeners can tell that
        // dataChanged() comes right after. The guard resets it even if a listener throws.
        dataChangeFollows_ = data;
        const auto sent = qScopeGuard([this] { dataChangeFollows_ = false; });
        emit stateChanged();
    }
    if (data)
        emit dataChanged();
}
