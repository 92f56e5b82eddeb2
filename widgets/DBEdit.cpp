#include "DBEdit.h"

#include "Dialogs.h"

#include "Field.h"
#include "FieldDataLink.h"
#include "FlatBorder.h"
#include "ShownText.h"

#include <QFocusEvent>
#include <QPainter>

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent), link_(new FieldDataLink(this)), text_(new ShownText(this))
{
    link_->setShower([this] { showField(); });
    link_->setWriter([this] { writeField(); });
}

DataSource* DBEdit::dataSource() const
{
    return link_->dataSource();
}

void DBEdit::setDataSource(DataSource* source)
{
    link_->setDataSource(source);
}

QString DBEdit::dataField() const
{
    return link_->fieldName();
}

void DBEdit::setDataField(const QString& fieldName)
{
    link_->setFieldName(fieldName);
}

void DBEdit::setFlat(bool flat)
{
    flat_ = flat;
    setFrame(!flat);
    // Room for the one-pixel line plus the usual inner gap.
    setTextMargins(flat ? QMargins(2, 1, 2, 1) : QMargins());
    update();
}

void DBEdit::showField()
{
    const Field* field = link_->field();
    const Value value = field ? field->value() : Value();
    // Text still being typed survives a change elsewhere in the row.
    if (isModified() && link_->editing() && value == shown_)
        return;
    shown_ = value;
    // The limit first: QLineEdit sets its whole text again on each change
    // of it, cutting it to the limit then in force.
    const bool text = field && (field->dataType() == FieldType::String || field->dataType() == FieldType::FixedString);
    const int limit = text && field->size() > 0 ? field->size() : 32767;
    if (maxLength() != limit)
        setMaxLength(limit);
    text_->show(field ? field->displayText() : QString());
    setModified(false);
}

void DBEdit::writeField()
{
    if (isReadOnly() || !isModified() || !link_->editing())
        return;
    Field* field = link_->field();
    setModified(false);
    field->setAsString(text());
    showField();
}

void DBEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
        Dialogs::showingErrors([this] { writeField(); });
}

void DBEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (flat_) {
        QPainter p(this);
        FlatBorder::paint(p, *this);
    }
}
