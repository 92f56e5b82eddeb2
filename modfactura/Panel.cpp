#include "Panel.h"

#include <QPainter>
#include <qdrawutil.h>

Panel::Panel(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
}

void Panel::setCaption(const QString& caption)
{
    caption_ = caption;
    update();
}

void Panel::setInnerBevelLowered(bool lowered)
{
    innerLowered_ = lowered;
    update();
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
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, caption_);
    }
}
