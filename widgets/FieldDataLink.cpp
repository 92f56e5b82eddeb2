/*
 * Ties a control to one field of a data source and tells it when to show itself again. Source and
 * field name may be set in either order, since field() stays null until both lead to a field of an
 * active dataset. Notices from the source end in tell(), while updateRecord goes the other way and
 * offers the control's writer to the dataset.
 */
#include "FieldDataLink.h"

#include "ClientDataSet.h"
#include "DataSource.h"

FieldDataLink::FieldDataLink(QObject* parent) : QObject(parent) {}

FieldDataLink::~FieldDataLink()
{
    // The source must not go on calling a link that is gone.
    if (source_)
        source_->removeLink(this);
}

void FieldDataLink::setDataSource(DataSource* source)
{
    if (source_ == source)
        return;
    if (source_) {
        source_->removeLink(this);
        disconnect(source_, nullptr, this, nullptr);
    }
    source_ = source;
    found_ = nullptr;
    if (source_) {
        source_->addLink(this);
        connect(source_, &QObject::destroyed, this, [this] {
            // The remembered field must not be used after its source has gone.
            found_ = nullptr;
            tell();
        });
    }
    tell();
}

void FieldDataLink::setFieldName(const QString& name)
{
    if (fieldName_ == name)
        return;
    fieldName_ = name;
    found_ = nullptr;
    tell();
}

void FieldDataLink::tell()
{
    if (shower_)
        shower_();
    emit changed();
}

void FieldDataLink::dataChanged()
{
    tell();
}

void FieldDataLink::stateChanged()
{
    // A state change sent together with a data change: the control is
    // shown once, on the data change.
    if (const ClientDataSet* ds = dataSet(); !ds || !ds->dataChangeFollows())
        tell();
}

ClientDataSet* FieldDataLink::dataSet() const
{
    return source_ ? source_->dataSet() : nullptr;
}

Field* FieldDataLink::field() const
{
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->active() || fieldName_.isEmpty())
        return nullptr;
    // The remembered field holds only while the dataset reports the same binding. A failed search
    // is not remembered and runs again on the next call.
    if (found_ && foundBinding_ == ds->fieldsBinding())
        return found_;
    found_ = ds->findField(fieldName_);
    foundBinding_ = ds->fieldsBinding();
    return found_;
}

void FieldDataLink::updateRecord()
{
    if (ClientDataSet* ds = dataSet(); ds && writer_)
        ds->handOver(writer_);
}

bool FieldDataLink::editing() const
{
    ClientDataSet* ds = dataSet();
    // True also means that field() is not null, which DBLookupComboBox::writeChoice relies on.
    return ds && ds->state() == DataSetState::Edit && field();
}
