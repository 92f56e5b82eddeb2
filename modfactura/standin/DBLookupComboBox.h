/*
 * A widget filled by one line edit; the list, key, drop-down and data setters accept their
 * arguments and keep nothing.
 */
#pragma once
// Temporary stand-in until widgets/DBLookupComboBox.h exists.
#include <QLineEdit>
#include <QVBoxLayout>
class DataSource;
class DBLookupComboBox : public QWidget {
    Q_OBJECT
public:
    explicit DBLookupComboBox(QWidget* parent = nullptr) : QWidget(parent), edit_(new QLineEdit(this))
    {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(edit_);
        setFocusProxy(edit_);
    }
    void setDataSource(DataSource*) {}
    void setDataField(const QString&) {}
    void setListSource(DataSource*) {}
    void setKeyField(const QString&) {}
    void setListField(const QString&) {}
    void setDropDownAutoDrop(bool) {}
    void setDropDownSizable(bool) {}
    void setDropDownWidth(int) {}
    void setFlat(bool) {}
    // The widget that really holds the focus and gets the keys; this object is its parent and
    // deletes it.
    QWidget* editor() const { return edit_; }
private:
    QLineEdit* edit_;
};
