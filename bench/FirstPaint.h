#pragma once

#include <QObject>

#include <functional>

// Watches the application for the first paint of a top-level window and,
// once that whole first frame is drawn, calls back with the moment
// (CLOCK_MONOTONIC, nanoseconds, comparable between processes).
class FirstPaint : public QObject {
public:
    using Callback = std::function<void(QWidget* window, long long monotonicNs)>;
    explicit FirstPaint(Callback callback);

    static long long nowNs();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Callback callback_;
    bool seen_ = false;
};
