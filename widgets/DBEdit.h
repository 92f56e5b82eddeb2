#pragma once

#include "Value.h"

#include <QLineEdit>

class DataSource;
class FieldDataLink;
class ShownText;

// An entry field bound to one field of a data source's current row. It
// shows the field's display text, and nothing while the dataset is closed
// or has no such field. Made read-only (setReadOnly) it still takes the
// focus but refuses typing. Otherwise typed text goes into the field when
// the focus leaves or the row is posted.
class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);

    DataSource* dataSource() const;
    void setDataSource(DataSource* source);
    QString dataField() const;
    void setDataField(const QString& fieldName);
    bool flat() const { return flat_; }
    void setFlat(bool flat);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showField();
    void writeField();

    FieldDataLink* link_;
    ShownText* text_;
    Value shown_;
    bool flat_ = false;
};
