#pragma once

#include <QAbstractButton>

// The small arrow button at the right of a drop-down control. It never
// takes the focus: the control's editor keeps it.
class DropDownButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit DropDownButton(QWidget* parent = nullptr);

    void setFlat(bool flat);
    bool flat() const { return flat_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool flat_ = false;
};
