#pragma once

#include <QWidget>

class DataSource;
class DropDownButton;
class DropDownPopup;
class FieldDataLink;
class QKeyEvent;
class QLineEdit;

// A box bound to one field, made of an editor and a button that drops a
// popup down under it. The editor holds the focus for the whole box, so
// the box is one stop of the focus cycle and receives its keys there.
class DropDownEdit : public QWidget {
    Q_OBJECT
public:
    DataSource* dataSource() const;
    void setDataSource(DataSource* source);
    QString dataField() const;
    void setDataField(const QString& fieldName);
    bool flat() const { return flat_; }
    void setFlat(bool flat);

    // The inner editor that holds the focus and receives the keys.
    QWidget* editor() const;
    QString text() const;
    bool isDroppedDown() const;
    virtual void dropDown() = 0;
    // Takes what the open drop-down highlights, as a click on it would, and
    // closes it; with none highlighted it only closes.
    virtual void acceptDropDown() = 0;
    void closeUp();

protected:
    explicit DropDownEdit(QWidget* parent);

    void paintEvent(QPaintEvent* event) override;
    // Alt+Down and F4, the keys that open the drop-down.
    static bool isDropDownKey(const QKeyEvent& event);
    // The focus left for another control, not for a popup or another window.
    static bool leftForAnotherControl(const QEvent& focusOut);

    FieldDataLink* link() const { return link_; }
    QLineEdit* lineEdit() const { return edit_; }
    DropDownPopup* popup() const { return popup_; }

private:
    void updateLayout();

    FieldDataLink* link_;
    QLineEdit* edit_;
    DropDownButton* button_;
    DropDownPopup* popup_;
    bool flat_ = false;
};
