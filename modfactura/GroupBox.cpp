/*
 * Paints the etched frame first and the caption over it, so the gap in the line comes from the
 * order of the steps in paintEvent.
 */
#include "GroupBox.h"

#include <QPainter>
#include <qdrawutil.h>

namespace {
// The caption's distance from the frame's left edge, and the gap either
// side of it.
constexpr int kCaptionIndent = 8;
constexpr int kCaptionGap = 2;
} // namespace

GroupBox::GroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

int GroupBox::frameTop() const
{
    // Integer division: a text height of 15 puts the line at 7.
    return fontMetrics().height() / 2;
}

void GroupBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect frame = rect().adjusted(0, frameTop(), 0, 0);
    qDrawShadeRect(&p, frame, palette(), true, 1, 0);
    if (title().isEmpty())
        return;
    const QFontMetrics metrics = fontMetrics();
    const QRect caption(kCaptionIndent, 0, metrics.horizontalAdvance(title()) + 2 * kCaptionGap, metrics.height());
    // Wipes the frame's line behind the caption; done after drawText it would wipe the letters
    // too.
    p.fillRect(caption, palette().color(backgroundRole()));
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, title());
}
