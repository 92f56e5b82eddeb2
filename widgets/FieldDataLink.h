#pragma once

#include "ClientDataSet.h"
#include "DataSource.h"
#include <QObject>
#include <QPointer>
#include <QString>

class Field;

// A control's tie to one field of the rows a data source feeds. Fields are
// looked up by name on every use: a dataset that reopens builds new ones.
class FieldDataLink : public QObject {
    Q_OBJECT
public:
    explicit FieldDataLink(QObject* parent = nullptr);

    DataSource* dataSource() const { return source_; }
    void setDataSource(DataSource* source);
    const QString& fieldName() const { return fieldName_; }
    void setFieldName(const QString& name);

    ClientDataSet* dataSet() const;
    // The bound field while its dataset is open; null otherwise.
    Field* field() const;
    // The current row is being edited, so the field may be written.
    bool editing() const;

signals:
    // The row, its values or the dataset's state changed: show again.
    void changed();
    // The row is about to be posted: write what is still being typed.
    void updateRecord();

private:
    QPointer<DataSource> source_;
    QString fieldName_;
};
