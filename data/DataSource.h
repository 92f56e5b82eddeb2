#pragma once

#include "ClientDataSet.h"

#include <QObject>
#include <QPointer>

#include <vector>

class DataLink;

// Feeds a client dataset to the controls bound to it, telling them when
// the row, its values or the dataset's state change: its links first, by a
// plain call, then whatever is connected to its signals.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject* owner = nullptr);
    ~DataSource() override;

    ClientDataSet* dataSet() const { return dataSet_; }
    void setDataSet(ClientDataSet* dataSet);

    void addLink(DataLink* link);
    void removeLink(DataLink* link);

signals:
    void dataChanged();
    void stateChanged();
    void updateRecord();

private:
    template <typename Tell>
    void tellLinks(Tell tell);
    void sendDataChanged();
    void sendStateChanged();
    void sendUpdateRecord();

    QPointer<ClientDataSet> dataSet_;
    std::vector<DataLink*> links_;
    int telling_ = 0; // nested tellings under way: removed links are only nulled
};
