#pragma once

#include "ClientDataSet.h"
#include "DataSource.h"
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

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
    // The control's hand-over of what is still being typed, run when the
    // row is about to be posted; its error reaches the post.
    void setWriter(std::function<void()> write) { writer_ = std::move(write); }

signals:
    // The row, its values or the dataset's state changed: show again.
    void changed();

private:
    void updateRecord();

    std::function<void()> writer_;
    QPointer<DataSource> source_;
    QString fieldName_;
};
