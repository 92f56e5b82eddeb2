/*
 * Presents a data source's open dataset as a table and finds its rows by key or by prefix. Values
 * are read from the dataset on demand; the model keeps only count_, the number of rows its views
 * have been told of. The source's signals keep that number current: a state change resets the
 * model, a data change goes through sync. Fields are looked up by name at each use, so no Field
 * pointer is kept between calls.
 */
#include "LookupListModel.h"

#include "ClientDataSet.h"
#include "DataSource.h"
#include "Field.h"

namespace {

// A value of one kind where the other is expected: a code kept as text
// on one side and as a number on the other still matches.
Value convert(const Value& value, FieldType to)
{
    if (value.isNull())
        return value;
    // Text " 12 " becomes the number 12, while "A1" does not parse and is returned unchanged.
    if (to == FieldType::Integer && value.isText()) {
        bool ok = false;
        const qint32 n = value.bytes().trimmed().toInt(&ok);
        return ok ? Value::integer(n) : value;
    }
    if ((to == FieldType::String || to == FieldType::FixedString) && value.isInteger())
        return Value::text(QByteArray::number(value.toInt()));
    return value;
}

} // namespace

LookupListModel::LookupListModel(QObject* parent) : QAbstractTableModel(parent) {}

void LookupListModel::setSource(DataSource* source)
{
    // Otherwise an earlier source would go on driving the model, and setting the same one again
    // would connect it twice.
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        connect(source_, &DataSource::stateChanged, this, &LookupListModel::reload);
        connect(source_, &DataSource::dataChanged, this, &LookupListModel::sync);
        // source_ is already null when destroyed arrives, so reload leaves an empty table.
        connect(source_, &QObject::destroyed, this, &LookupListModel::reload);
    }
    reload();
}

void LookupListModel::setListFields(const QStringList& names)
{
    listFields_ = names;
    reload();
}

ClientDataSet* LookupListModel::dataSet() const
{
    ClientDataSet* ds = source_ ? source_->dataSet() : nullptr;
    return ds && ds->active() ? ds : nullptr;
}

Field* LookupListModel::field(const QString& name) const
{
    ClientDataSet* ds = dataSet();
    return ds ? ds->findField(name) : nullptr;
}

bool LookupListModel::ready() const
{
    // Later list fields are not checked; a missing one shows empty cells.
    return field(keyField_) && !listFields_.isEmpty() && field(listFields_.first());
}

QString LookupListModel::text(int row, int column) const
{
    if (column < 0 || column >= listFields_.size())
        return {};
    const Field* f = field(listFields_[column]);
    if (!f)
        return {};
    return f->asText(dataSet()->rowValue(row, *f), Field::TextUse::List);
}

Value LookupListModel::key(int row, FieldType to) const
{
    const Field* f = field(keyField_);
    return f ? convert(dataSet()->rowValue(row, *f), to) : Value();
}

int LookupListModel::rowOfKey(const Value& value)
{
    const Field* f = field(keyField_);
    if (!f || value.isNull())
        return -1;
    // The value first takes the key field's own type: the number 7 is sought as "7" in a text key.
    return dataSet()->locate(*f, convert(value, f->dataType()));
}

int LookupListModel::findPrefix(const QString& prefix, int from)
{
    ClientDataSet* ds = dataSet();
    if (!ds || listFields_.isEmpty() || !field(listFields_.first()))
        return -1;
    for (int row = std::max(from, 0);; ++row) {
        // Beyond the loaded rows a further packet is asked for, and the search ends when fetchMore
        // returns false.
        if (row >= ds->recordCount() && !ds->fetchMore())
            return -1;
        if (row < ds->recordCount() && text(row, 0).startsWith(prefix, Qt::CaseInsensitive))
            return row;
    }
}

int LookupListModel::rowCount(const QModelIndex& parent) const
{
    // The dataset's own count may already be ahead of what the views were told.
    return parent.isValid() ? 0 : count_;
}

int LookupListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(listFields_.size());
}

QVariant LookupListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count_ || !dataSet())
        return {};
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column());
    if (role == Qt::TextAlignmentRole && index.column() > 0) {
        const Field* f = field(listFields_[index.column()]);
        if (f && (f->dataType() == FieldType::Integer || f->dataType() == FieldType::Numeric))
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
}

bool LookupListModel::canFetchMore(const QModelIndex& parent) const
{
    const ClientDataSet* ds = dataSet();
    return !parent.isValid() && ds && !ds->allFetched();
}

void LookupListModel::fetchMore(const QModelIndex& parent)
{
    // The new rows reach the model through the dataset's change signal.
    if (canFetchMore(parent))
        dataSet()->fetchMore();
}

void LookupListModel::reload()
{
    beginResetModel();
    const ClientDataSet* ds = dataSet();
    // Views size themselves by count_, so it changes only between a begin and an end call.
    count_ = ds ? ds->recordCount() : 0;
    endResetModel();
}

void LookupListModel::sync()
{
    const ClientDataSet* ds = dataSet();
    const int now = ds ? ds->recordCount() : 0;
    // With 40 rows known and 60 now, rows 40 to 59 are inserted; fewer rows mean a reset, and an
    // equal count refreshes every known cell, since sync is not told what changed.
    if (now > count_) {
        // A further packet: the rows already shown stay as they are.
        beginInsertRows({}, count_, now - 1);
        count_ = now;
        endInsertRows();
    } else if (now < count_) {
        reload();
    } else if (count_ > 0 && columnCount() > 0) {
        emit dataChanged(index(0, 0), index(count_ - 1, columnCount() - 1));
    }
}
