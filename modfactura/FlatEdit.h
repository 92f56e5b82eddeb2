#pragma once

#include <QLineEdit>

// An entry field with the suite's flat look: no sunken frame, one line in
// the shadow colour around it, as the data-aware fields draw themselves.
class FlatEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit FlatEdit(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
