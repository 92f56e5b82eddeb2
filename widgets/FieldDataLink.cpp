#include "FieldDataLink.h"

#include "ClientDataSet.h"
#include "DataSource.h"

FieldDataLink::FieldDataLink(QObject* parent) : QObject(parent) {}

void FieldDataLink::setDataSource(DataSource* source)
{
    if (source_ == source)
        return;
    if (source_)
        disconnect(source_, nullptr, this, nullptr);
    source_ = source;
    if (source_) {
        connect(source_, &DataSource::dataChanged, this, &FieldDataLink::changed);
        connect(source_, &DataSource::stateChanged, this, [this] {
            // A state change sent together with a data change: the control
            // is shown once, on the data change.
            if (const ClientDataSet* ds = dataSet(); !ds || !ds->dataChangeFollows())
                emit changed();
        });
        connect(source_, &DataSource::updateRecord, this, &FieldDataLink::updateRecord);
        connect(source_, &QObject::destroyed, this, &FieldDataLink::changed);
    }
    emit changed();
}

void FieldDataLink::setFieldName(const QString& name)
{
    if (fieldName_ == name)
        return;
    fieldName_ = name;
    emit changed();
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
    return ds->findField(fieldName_);
}

void FieldDataLink::updateRecord()
{
    if (ClientDataSet* ds = dataSet(); ds && writer_)
        ds->handOver(writer_);
}

bool FieldDataLink::editing() const
{
    ClientDataSet* ds = dataSet();
    return ds && ds->state() == DataSetState::Edit && field();
}
