#include "DBDateEdit.h"

#include "Dialogs.h"

#include "DisplayFormat.h"
#include "DropDownPopup.h"
#include "Field.h"
#include "FieldDataLink.h"
#include "InvalidInput.h"
#include "ShownText.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>

DBDateEdit::DBDateEdit(QWidget* parent) : DropDownEdit(parent), text_(new ShownText(lineEdit()))
{
    link()->setShower([this] { showField(); });
    link()->setWriter([this] { writeField(); });
}

void DBDateEdit::makeCalendar()
{
    // Made on the first drop-down: building a calendar is a good part of
    // the window's start-up, and most jobs never open it.
    calendar_ = new QCalendarWidget(popup());
    // Its months and days named as the box writes its dates.
    calendar_->setLocale(DisplayFormat::dateLocale());
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar_->setGridVisible(false);
    calendar_->installEventFilter(this);
    popup()->setContent(calendar_);
    connect(calendar_, &QCalendarWidget::clicked, this, &DBDateEdit::pick);
    connect(calendar_, &QCalendarWidget::activated, this, &DBDateEdit::pick);
}

void DBDateEdit::showField()
{
    const Field* field = link()->field();
    const Value value = field ? field->value() : Value();
    QLineEdit* edit = lineEdit();
    edit->setReadOnly(!link()->editing());
    // Text still being typed survives a change elsewhere in the row.
    if (edit->isModified() && link()->editing() && value == shown_)
        return;
    shown_ = value;
    // A dialect-1 date is a timestamp: its day is what the operator edits.
    text_->show(value.isDate() || value.isTimestamp() ? DisplayFormat::date(value.toDate()) : QString());
    edit->setModified(false);
}

bool DBDateEdit::typedIsValid() const
{
    const QString typed = lineEdit()->text().trimmed();
    return !lineEdit()->isModified() || typed.isEmpty() || DisplayFormat::parseDate(typed).isValid();
}

void DBDateEdit::writeField()
{
    QLineEdit* edit = lineEdit();
    if (!edit->isModified() || !link()->editing())
        return;
    const QString typed = edit->text().trimmed();
    Value value;
    if (!typed.isEmpty()) {
        const QDate date = DisplayFormat::parseDate(typed);
        if (!date.isValid())
            throw InvalidInput(QStringLiteral("'%1' no es una fecha válida.").arg(typed));
        value = Value::date(date);
    }
    edit->setModified(false);
    link()->field()->setValue(value);
    // Shown again in full, with its four-digit year, even when unchanged.
    showField();
}

void DBDateEdit::pick(QDate date)
{
    closeUp();
    if (!link()->editing() || !date.isValid())
        return;
    lineEdit()->setText(DisplayFormat::date(date));
    lineEdit()->setModified(true);
    writeField();
}

void DBDateEdit::dropDown()
{
    if (isDroppedDown() || !link()->editing())
        return;
    QDate date = DisplayFormat::parseDate(lineEdit()->text());
    if (!date.isValid())
        date = link()->field()->asDate();
    if (!calendar_)
        makeCalendar();
    calendar_->setSelectedDate(date.isValid() ? date : QDate::currentDate());
    popup()->setFont(font());
    popup()->popup(this, popup()->sizeHint().expandedTo(QSize(width(), 0)));
}

void DBDateEdit::acceptDropDown()
{
    if (isDroppedDown() && calendar_)
        pick(calendar_->selectedDate());
    else
        closeUp();
}

bool DBDateEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (isDropDownKey(key)) {
            dropDown();
            return true;
        }
        // A refused date is shown, and its key goes no further.
        if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter)
            && Dialogs::showingErrors([this] { writeField(); }))
            return true;
    } else if (watched == lineEdit() && event->type() == QEvent::FocusOut && leftForAnotherControl(*event)) {
        // The operator stays on a wrong date to correct it; the editor
        // takes the focus back before writeField raises the error.
        if (!typedIsValid())
            lineEdit()->setFocus(Qt::OtherFocusReason);
        Dialogs::showingErrors([this] { writeField(); });
    } else if (watched == calendar_ && event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (key.key() == Qt::Key_Escape || isDropDownKey(key)
            || (key.key() == Qt::Key_Up && key.modifiers() & Qt::AltModifier)) {
            closeUp();
            return true;
        }
    }
    return DropDownEdit::eventFilter(watched, event);
}
