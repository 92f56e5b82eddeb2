/*
 * Paints a drop-down button in a flat or a bevelled style, following the palette and the pressed
 * state. The size hint fixes the width, while the layout may stretch the height.
 */
#include "DropDownButton.h"

#include <QPainter>
#include <QStyleOptionButton>

DropDownButton::DropDownButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void DropDownButton::setFlat(bool flat)
{
    flat_ = flat;
    update();
}

QSize DropDownButton::sizeHint() const
{
    return {15, 17};
}

void DropDownButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    const QRect r = rect();
    p.fillRect(r, pal.color(QPalette::Button));
    if (flat_) {
        // A flat button shows only a thin edge, sunk while pressed.
        p.setPen(pal.color(isDown() ? QPalette::Dark : QPalette::Light));
        p.drawLine(r.topLeft(), r.bottomLeft());
        // Pressing darkens the left edge and adds the top one, which is not drawn at rest.
        if (isDown()) {
            p.drawLine(r.topLeft(), r.topRight());
        }
    } else {
        QStyleOptionButton option;
        option.initFrom(this);
        option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &p, this);
    }
    // A solid arrow of 7 by 4 pixels, pushed one pixel while pressed.
    const int shift = isDown() ? 1 : 0;
    // Measured from the centre, so the arrow follows any height. At 15 by 17 the centre is (7, 8)
    // and the arrow runs from (4, 7) to (11, 7) with its tip at (7, 11).
    const int x = r.center().x() - 3 + shift;
    const int y = r.center().y() - 1 + shift;
    p.setPen(Qt::NoPen);
    p.setBrush(pal.color(isEnabled() ? QPalette::ButtonText : QPalette::Dark));
    const QPoint arrow[3] = {{x, y}, {x + 7, y}, {x + 3, y + 4}};
    p.setRenderHint(QPainter::Antialiasing, false);
    p.drawPolygon(arrow, 3);
}
