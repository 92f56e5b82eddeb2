/*
 * Builds the frame, editor, button and popup that a drop-down control shares, and passes its data
 * binding on to a FieldDataLink. The editor is the focus proxy and its events are filtered through
 * this object, so a derived class handles keys by overriding eventFilter. The button and the keys
 * lead to the virtual dropDown, which fills and shows the popup. Whether the list is open is read
 * from the popup itself.
 */
#include "DropDownEdit.h"

#include "DropDownButton.h"
#include "DropDownPopup.h"
#include "FieldDataLink.h"
#include "FlatBorder.h"

#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionFrame>

namespace {

// Assistive technology reads the box as a combo box, as it reads Qt's own;
// the editor inside it is the part that takes the focus.
QAccessibleInterface* accessibleBox(const QString& className, QObject* object)
{
    // Qt asks for each class name up the inheritance chain, so a derived box is matched here at
    // its base. Null leaves the object to other factories.
    if (className == QLatin1String("DropDownEdit") && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::ComboBox);
    return nullptr;
}

} // namespace

DropDownEdit::DropDownEdit(QWidget* parent)
    : QWidget(parent),
      link_(new FieldDataLink(this)),
      edit_(new QLineEdit(this)),
      button_(new DropDownButton(this)),
      popup_(new DropDownPopup(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(edit_);
    layout->addWidget(button_);

    edit_->setFrame(false);
    edit_->setTextMargins(1, 0, 1, 0);
    edit_->installEventFilter(this);
    setFocusProxy(edit_);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer erases the background, so paintEvent has to cover the margin around the
    // children.
    setAttribute(Qt::WA_OpaquePaintEvent);

    connect(button_, &QAbstractButton::pressed, this, [this] {
        if (isDroppedDown()) {
            closeUp();
            return;
        }
        // The button takes no focus, so the editor is given it before the popup opens.
        edit_->setFocus(Qt::MouseFocusReason);
        dropDown();
    });
    updateLayout();
    // A static initialiser runs once, so the factory is installed by the first box and not again
    // for each one.
    static const bool accessible = (QAccessible::installFactory(accessibleBox), true);
    (void)accessible;
}

DataSource* DropDownEdit::dataSource() const
{
    return link_->dataSource();
}

void DropDownEdit::setDataSource(DataSource* source)
{
    link_->setDataSource(source);
}

QString DropDownEdit::dataField() const
{
    return link_->fieldName();
}

void DropDownEdit::setDataField(const QString& fieldName)
{
    link_->setFieldName(fieldName);
}

void DropDownEdit::setFlat(bool flat)
{
    flat_ = flat;
    button_->setFlat(flat);
    updateLayout();
}

QWidget* DropDownEdit::editor() const
{
    return edit_;
}

QString DropDownEdit::text() const
{
    return edit_->text();
}

bool DropDownEdit::isDroppedDown() const
{
    // No flag is kept, so a popup that Qt closed on an outside click counts as closed too.
    return popup_->isVisible();
}

void DropDownEdit::closeUp()
{
    popup_->hide();
}

bool DropDownEdit::isDropDownKey(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
    // The modifiers must match exactly: Alt+F4 is not taken for F4 and stays with the window.
    return (event.key() == Qt::Key_Down && mods == Qt::AltModifier) || (event.key() == Qt::Key_F4 && mods == Qt::NoModifier);
}

bool DropDownEdit::leftForAnotherControl(const QEvent& focusOut)
{
    // The cast is unchecked: pass only focus events.
    const Qt::FocusReason reason = static_cast<const QFocusEvent&>(focusOut).reason();
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

void DropDownEdit::updateLayout()
{
    int frame = FlatBorder::width;
    if (!flat_) {
        QStyleOptionFrame option;
        option.initFrom(this);
        frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    }
    // The margin leaves just the room that paintEvent needs for the border, as the editor's own
    // frame is off.
    layout()->setContentsMargins(frame, frame, frame, frame);
    update();
}

void DropDownEdit::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (flat_) {
        p.fillRect(rect(), palette().color(QPalette::Base));
        FlatBorder::paint(p, *this);
        return;
    }
    QStyleOptionFrame option;
    option.initFrom(this);
    // The same metric as in updateLayout, so the drawn frame fits the margin.
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &p, this);
}
