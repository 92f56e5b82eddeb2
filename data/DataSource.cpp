#include "DataSource.h"

#include "ClientDataSet.h"

DataSource::DataSource(QObject* owner) : QObject(owner) {}

void DataSource::setDataSet(ClientDataSet* dataSet)
{
    if (dataSet_)
        disconnect(dataSet_, nullptr, this, nullptr);
    dataSet_ = dataSet;
    if (dataSet_) {
        connect(dataSet_, &ClientDataSet::dataChanged, this, &DataSource::dataChanged);
        connect(dataSet_, &ClientDataSet::stateChanged, this, &DataSource::stateChanged);
        connect(dataSet_, &ClientDataSet::updateRecord, this, &DataSource::updateRecord);
    }
    emit dataChanged();
    emit stateChanged();
}
