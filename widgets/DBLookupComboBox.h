#pragma once

#include "ClientDataSet.h"
#include "DataSource.h"
#include "DropDownEdit.h"
#include "Value.h"

#include <QPointer>

class LookupListModel;
class QKeyEvent;
class QTableView;
class ShownText;

// A box bound to a code field that shows, instead of the code, the name
// that a list gives for it, and lets the operator pick another entry of
// the list by name. The list comes from its own data source: a key field
// (the code) and one or more list fields, the first of which the box
// shows. A code that is not in the list shows an empty box.
//
// Typing searches the list by the beginning of the name; a keystroke that
// would match no name is refused with a beep, so the box only ever holds a
// name of the list. The choice goes into the field when the operator picks
// a row in the drop-down, leaves the box, or the row is posted. Emptying
// the box and leaving it keeps the code the field had. While the field's
// row is not being edited the box only shows.
class DBLookupComboBox : public DropDownEdit {
    Q_OBJECT
public:
    explicit DBLookupComboBox(QWidget* parent = nullptr);

    DataSource* listSource() const { return listSource_; }
    void setListSource(DataSource* source);
    const QString& keyField() const { return keyField_; }
    void setKeyField(const QString& fieldName);
    // Field names separated by ";".
    const QString& listField() const { return listField_; }
    void setListField(const QString& fieldNames);

    bool dropDownAutoDrop() const { return autoDrop_; }
    void setDropDownAutoDrop(bool autoDrop) { autoDrop_ = autoDrop; }
    bool dropDownSizable() const;
    void setDropDownSizable(bool sizable);
    // 0 makes the drop-down as wide as the box.
    int dropDownWidth() const { return dropDownWidth_; }
    void setDropDownWidth(int width) { dropDownWidth_ = width; }

    // The drop-down list, for whoever needs to look at it.
    QTableView* listView() const { return view_; }
    void dropDown() override;
    void acceptDropDown() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool editable() const;
    void showKey();
    void listReset();
    bool editorKey(QKeyEvent* event);
    bool popupKey(QKeyEvent* event);
    void search(const QString& prefix);
    void step(int delta);
    void select(int row, int typed);
    void pick(int row);
    void writeChoice();

    QPointer<DataSource> listSource_;
    QString keyField_;
    QString listField_;
    LookupListModel* model_;
    QTableView* view_;
    ShownText* text_;
    bool autoDrop_ = false;
    int dropDownWidth_ = 0;

    // The row the operator has chosen but not yet written, -1 for none.
    int chosen_ = -1;
    // The code the box last showed; a choice stands only while it is unchanged.
    Value shown_;
    bool showing_ = false;
};
