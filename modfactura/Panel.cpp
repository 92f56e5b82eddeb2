#include "Panel.h"

#include <QAccessible>
#include <QPainter>
#include <qdrawutil.h>

Panel::Panel(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
}

void Panel::setCaption(const QString& caption)
{
    caption_ = caption;
    setAccessibleName(caption);
    update();
}

void Panel::setInnerBevelLowered(bool lowered)
{
    innerLowered_ = lowered;
    update();
}

void Panel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A caption that appears is news to the operator (the busy panel's):
    // a screen reader is told to read it out.
    if (!caption_.isEmpty()) {
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

void Panel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    qDrawShadePanel(&p, r, palette(), false, 1);
    r.adjust(1, 1, -1, -1);
    if (innerLowered_) {
        qDrawShadePanel(&p, r, palette(), true, 1);
        r.adjust(1, 1, -1, -1);
    }
    if (!caption_.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, Qt::AlignCenter, caption_);
    }
}
