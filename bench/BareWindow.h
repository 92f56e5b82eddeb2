#pragma once

#include <QWidget>

// A plain Qt window of the main window's size with the same kinds of
// controls in the same places (labels, a group box, panels, the server and
// salesperson boxes, the entry fields, a date box, two tool buttons) and
// nothing behind them: the floor of start-up and of memory.
class BareWindow : public QWidget {
public:
    explicit BareWindow(QWidget* parent = nullptr);
};
