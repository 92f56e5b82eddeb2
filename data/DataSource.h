#pragma once

#include "ClientDataSet.h"

#include <QObject>
#include <QPointer>

// Feeds a client dataset to the controls bound to it, telling them when
// the row, its values or the dataset's state change.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject* owner = nullptr);

    ClientDataSet* dataSet() const { return dataSet_; }
    void setDataSet(ClientDataSet* dataSet);

signals:
    void dataChanged();
    void stateChanged();
    void updateRecord();

private:
    QPointer<ClientDataSet> dataSet_;
};
