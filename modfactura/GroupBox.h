#pragma once

#include <QGroupBox>

// A group box drawn as on the classic desktop: an etched frame whose top
// line runs through the middle of the caption, the caption sitting on the
// frame over a gap in the line. The children keep their own places: the
// frame takes no room above them beyond half a line of text.
class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit GroupBox(const QString& title, QWidget* parent = nullptr);

    // Where the frame's top line lies, from the box's top edge.
    int frameTop() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
