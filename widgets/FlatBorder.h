#pragma once

class QPainter;
class QWidget;

// The flat look of the suite's entry fields: a one-pixel line in the
// shadow colour around a plain window-coloured face, with no 3-D bevel.
class FlatBorder {
public:
    static constexpr int width = 1;
    static void paint(QPainter& painter, const QWidget& widget);
};
