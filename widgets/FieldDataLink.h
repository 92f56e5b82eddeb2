#pragma once

#include "ClientDataSet.h"
#include "DataLink.h"
#include "DataSource.h"
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class Field;

// A control's tie to one field of the rows a data source feeds. The field
// is found by name, and found again once its dataset has built or bound its
// fields anew: a dataset that reopens on other columns builds new ones.
class FieldDataLink : public QObject, public DataLink {
    Q_OBJECT
public:
    explicit FieldDataLink(QObject* parent = nullptr);
    ~FieldDataLink() override;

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
    // The control's way to show itself again, called before changed is
    // sent: its own control is told by a plain call.
    void setShower(std::function<void()> show) { shower_ = std::move(show); }

    void dataChanged() override;
    void stateChanged() override;
    void updateRecord() override;

signals:
    // The row, its values or the dataset's state changed: show again.
    void changed();

private:
    void tell();

    std::function<void()> writer_;
    std::function<void()> shower_;
    QPointer<DataSource> source_;
    QString fieldName_;
    // The field last found, good while the dataset's binding is the one it
    // was found in (a binding's number is never another dataset's).
    mutable quint64 foundBinding_ = 0;
    mutable Field* found_ = nullptr;
};
