#pragma once

#include <QFrame>

class QSizeGrip;

// The window that drops down under a control: a list or a calendar. It
// closes when the operator clicks elsewhere or presses Esc; when sizable,
// a grip in its lower right corner lets the operator stretch it.
class DropDownPopup : public QFrame {
    Q_OBJECT
public:
    explicit DropDownPopup(QWidget* owner);

    void setContent(QWidget* content);
    void setSizable(bool sizable);
    bool sizable() const { return sizable_; }
    // Shows the popup under the anchor (above it when the screen ends
    // first), with the given size.
    void popup(QWidget* anchor, QSize size);

signals:
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeGrip();

    QWidget* content_ = nullptr;
    QSizeGrip* grip_;
    bool sizable_ = false;
};
