/*
 * Shows a content widget in a frameless popup window next to an anchor and gives it the focus.
 * setContent comes before popup, which places and sizes the window on each opening. However the
 * window gets hidden, hideEvent reports it through closed().
 */
#include "DropDownPopup.h"

#include <QScreen>
#include <QSizeGrip>
#include <QVBoxLayout>

DropDownPopup::DropDownPopup(QWidget* owner) : QFrame(owner, Qt::Popup), grip_(new QSizeGrip(this))
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    // A click outside that closes the popup must not also press the
    // control's own button and open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    grip_->hide();
}

void DropDownPopup::setContent(QWidget* content)
{
    content_ = content;
    layout()->addWidget(content);
    setFocusProxy(content);
}

void DropDownPopup::setSizable(bool sizable)
{
    sizable_ = sizable;
    grip_->setVisible(sizable);
    placeGrip();
}

void DropDownPopup::popup(QWidget* anchor, QSize size)
{
    const QRect screen = anchor->screen() ? anchor->screen()->availableGeometry() : QRect();
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    if (screen.isValid()) {
        // The popup goes above only if it fits there; otherwise it stays below. For a 24-pixel box
        // at y 1000 on a screen ending at 1079, a popup 130 high would reach 1154, so it moves up
        // to 870.
        if (at.y() + size.height() > screen.bottom() && at.y() - anchor->height() - size.height() >= screen.top())
            at.setY(at.y() - anchor->height() - size.height());
        if (at.x() + size.width() > screen.right())
            at.setX(std::max(screen.left(), screen.right() - size.width()));
    }
    resize(size);
    move(at);
    show();
    // Focus comes after show, with the reason that tells the editor it has not been left for
    // another control.
    if (content_)
        content_->setFocus(Qt::PopupFocusReason);
}

void DropDownPopup::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit closed();
}

void DropDownPopup::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    placeGrip();
}

void DropDownPopup::placeGrip()
{
    const QSize hint = grip_->sizeHint();
    grip_->setGeometry(width() - hint.width() - 1, height() - hint.height() - 1, hint.width(), hint.height());
    // The content is added after the grip was made and would otherwise lie over it.
    grip_->raise();
}
