#pragma once

#include <QWidget>

// A bevelled panel with an optional centred caption (one line, or several
// parted by newlines): a raised outer bevel and, when asked for, a lowered
// inner one inside it. The caption is also the panel's accessible name.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(QWidget* parent = nullptr);

    const QString& caption() const { return caption_; }
    void setCaption(const QString& caption);
    bool innerBevelLowered() const { return innerLowered_; }
    void setInnerBevelLowered(bool lowered);

protected:
    // A panel with a caption announces it to assistive technology on showing.
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    bool innerLowered_ = false;
};
