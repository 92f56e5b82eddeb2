/*
 * A widget filled by one line edit, whose data source, data field and flat setters accept their
 * arguments and keep nothing.
 */
#pragma once
// Temporary stand-in until widgets/DBDateEdit.h exists.
#include <QLineEdit>
#include <QVBoxLayout>
class DataSource;
class DBDateEdit : public QWidget {
    Q_OBJECT
public:
    explicit DBDateEdit(QWidget* parent = nullptr) : QWidget(parent), edit_(new QLineEdit(this))
    {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(edit_);
        // Focus given to the wrapper lands in the line edit.
        setFocusProxy(edit_);
    }
    void setDataSource(DataSource*) {}
    void setDataField(const QString&) {}
    void setFlat(bool) {}
    QWidget* editor() const { return edit_; }
private:
    QLineEdit* edit_;
};
