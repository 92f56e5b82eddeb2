#include "DataSource.h"

#include "ClientDataSet.h"
#include "DataLink.h"

#include <QScopeGuard>

#include <algorithm>

DataSource::DataSource(QObject* owner) : QObject(owner) {}

DataSource::~DataSource() = default;

void DataSource::setDataSet(ClientDataSet* dataSet)
{
    if (dataSet_)
        disconnect(dataSet_, nullptr, this, nullptr);
    dataSet_ = dataSet;
    if (dataSet_) {
        connect(dataSet_, &ClientDataSet::dataChanged, this, &DataSource::sendDataChanged);
        connect(dataSet_, &ClientDataSet::stateChanged, this, &DataSource::sendStateChanged);
        connect(dataSet_, &ClientDataSet::updateRecord, this, &DataSource::sendUpdateRecord);
    }
    sendDataChanged();
    sendStateChanged();
}

void DataSource::addLink(DataLink* link)
{
    if (std::find(links_.begin(), links_.end(), link) == links_.end())
        links_.push_back(link);
}

void DataSource::removeLink(DataLink* link)
{
    const auto at = std::find(links_.begin(), links_.end(), link);
    if (at == links_.end())
        return;
    // A link may go while the links are being told (a control closed by
    // what it was told): its place is emptied, and the list closed up after.
    if (telling_ > 0)
        *at = nullptr;
    else
        links_.erase(at);
}

template <typename Tell>
void DataSource::tellLinks(Tell tell)
{
    ++telling_;
    const auto closeUp = qScopeGuard([this] {
        if (--telling_ == 0)
            links_.erase(std::remove(links_.begin(), links_.end(), nullptr), links_.end());
    });
    // Links added meanwhile are told from the next change on.
    const std::size_t count = links_.size();
    for (std::size_t i = 0; i < count; ++i)
        if (DataLink* link = links_[i])
            tell(*link);
}

void DataSource::sendDataChanged()
{
    tellLinks([](DataLink& l) { l.dataChanged(); });
    emit dataChanged();
}

void DataSource::sendStateChanged()
{
    tellLinks([](DataLink& l) { l.stateChanged(); });
    emit stateChanged();
}

void DataSource::sendUpdateRecord()
{
    tellLinks([](DataLink& l) { l.updateRecord(); });
    emit updateRecord();
}
