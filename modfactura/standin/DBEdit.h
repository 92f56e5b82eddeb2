/*
 * A plain line edit whose data source, data field and flat setters ignore what they get.
 */
#pragma once
// Temporary stand-in until widgets/DBEdit.h exists.
#include <QLineEdit>
class DataSource;
class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}
    void setDataSource(DataSource*) {}
    void setDataField(const QString&) {}
    void setFlat(bool) {}
};
