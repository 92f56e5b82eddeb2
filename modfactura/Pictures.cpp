/*
 * Draws the pictures in code at fixed pixel sizes, each on a transparent pixmap from blank().
 * Shapes go from back to front, so a later one covers what lies under it, and pen and brush stay
 * in force until replaced. Being pixmaps, they need the GUI application to exist first.
 */
#include "Pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap blank(int width, int height)
{
    QPixmap pixmap(width, height);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QPixmap Pictures::saveGlyph()
{
    QPixmap pixmap = blank(42, 33);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Centred square diskette of 29 px.
    const QRectF body(6.5, 2.5, 29, 29);
    QPainterPath outline;
    outline.moveTo(body.topLeft());
    // The top right corner is cut: the edge runs from (30.5, 2.5) to (35.5, 7.5).
    outline.lineTo(body.right() - 5, body.top());
    outline.lineTo(body.right(), body.top() + 5);
    outline.lineTo(body.bottomRight());
    outline.lineTo(body.bottomLeft());
    outline.closeSubpath();
    p.setPen(QPen(QColor(0, 0, 96), 1));
    p.setBrush(QColor(30, 70, 160));
    p.drawPath(outline);
    // Metal shutter with its window.
    p.setBrush(QColor(200, 205, 215));
    p.drawRect(QRectF(body.left() + 7, body.top(), 14, 10));
    p.setBrush(QColor(30, 70, 160));
    p.drawRect(QRectF(body.left() + 16, body.top() + 2, 3, 6));
    // Label.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(body.left() + 4, body.top() + 15, 21, 13));
    p.setPen(QPen(QColor(120, 120, 120), 1));
    for (int i = 0; i < 3; ++i)
        p.drawLine(QPointF(body.left() + 7, body.top() + 19 + 3 * i), QPointF(body.left() + 22, body.top() + 19 + 3 * i));
    return pixmap;
}

QPixmap Pictures::cancelGlyph()
{
    QPixmap pixmap = blank(46, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(8.5, 1.5, 29, 29);
    p.setPen(QPen(QColor(120, 0, 0), 1));
    p.setBrush(QColor(210, 30, 30));
    p.drawEllipse(disc);
    p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    // The centre is (23, 16), the pixmap's own, so the cross spans 16 to 30 across and 9 to 23
    // down.
    const QPointF c = disc.center();
    p.drawLine(c + QPointF(-7, -7), c + QPointF(7, 7));
    p.drawLine(c + QPointF(-7, 7), c + QPointF(7, -7));
    return pixmap;
}

QIcon Pictures::applicationIcon()
{
    QPixmap pixmap = blank(32, 32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The invoice sheet.
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 1.5, 20, 27));
    p.setPen(QPen(QColor(110, 110, 110), 1));
    // Lines at 6.5, 10.5, 14.5, 18.5 and 22.5; the leaf drawn next hides the right ends of the
    // last three.
    for (int i = 0; i < 5; ++i)
        p.drawLine(QPointF(7, 6.5 + 4 * i), QPointF(20, 6.5 + 4 * i));
    // The calendar leaf of the due date.
    p.setPen(QPen(QColor(0, 0, 96), 1));
    p.setBrush(Qt::white);
    // Ends at 30.5, which leaves room for the outline inside the 32 pixels.
    p.drawRect(QRectF(14.5, 14.5, 16, 16));
    p.setBrush(QColor(200, 30, 30));
    p.drawRect(QRectF(14.5, 14.5, 16, 5));
    p.setPen(QPen(QColor(0, 0, 96), 2));
    p.drawLine(QPointF(19, 23), QPointF(26, 23));
    p.drawLine(QPointF(19, 27), QPointF(24, 27));
    return QIcon(pixmap);
}
