#include "FlatEdit.h"

#include <FlatBorder.h>

#include <QPainter>

FlatEdit::FlatEdit(QWidget* parent) : QLineEdit(parent)
{
    setFrame(false);
    // Room for the one-pixel line plus the usual inner gap, as DBEdit.
    setTextMargins(2, 1, 2, 1);
}

void FlatEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    QPainter p(this);
    FlatBorder::paint(p, *this);
}
