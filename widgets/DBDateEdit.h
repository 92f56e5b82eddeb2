#pragma once

#include "DropDownEdit.h"
#include "Value.h"

class QCalendarWidget;
class ShownText;

// A date-only box bound to a date field: typed in the short date format
// of the workstation's Spanish settings (DisplayFormat) or picked from a calendar that drops down from its button,
// and always shown with a four-digit year. Emptying the box leaves the
// field NULL.
//
// The typed text goes into the field when the focus leaves the box or the
// row is posted. A date that does not exist is never written: leaving the
// box with one keeps the focus in it, with the text as typed for the
// operator to correct, and raises InvalidInput; so does posting the row.
// While the field's row is not being edited the box only shows.
class DBDateEdit : public DropDownEdit {
    Q_OBJECT
public:
    explicit DBDateEdit(QWidget* parent = nullptr);

    // Null until the drop-down first opens.
    QCalendarWidget* calendar() const { return calendar_; }
    void dropDown() override;
    void acceptDropDown() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showField();
    bool typedIsValid() const;
    // Writes the typed text; InvalidInput when it is no date.
    void writeField();
    void pick(QDate date);
    void makeCalendar();

    ShownText* text_;
    QCalendarWidget* calendar_ = nullptr;
    Value shown_;
};
