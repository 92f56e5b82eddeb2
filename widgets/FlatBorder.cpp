/*
 * Draws a one-pixel frame just inside a widget's edge.
 */
#include "FlatBorder.h"

#include <QPainter>
#include <QWidget>

void FlatBorder::paint(QPainter& painter, const QWidget& widget)
{
    painter.save();
    painter.setPen(widget.palette().color(QPalette::Dark));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen paints one pixel beyond the given size, so a width of 100 passes 99.
    painter.drawRect(widget.rect().adjusted(0, 0, -1, -1));
    painter.restore();
}
