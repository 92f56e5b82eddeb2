#include "FirstPaint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <ctime>

FirstPaint::FirstPaint(Callback callback) : callback_(std::move(callback))
{
    QCoreApplication::instance()->installEventFilter(this);
}

long long FirstPaint::nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool FirstPaint::eventFilter(QObject* watched, QEvent* event)
{
    if (seen_ || event->type() != QEvent::Paint || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (!widget->isWindow() || widget->windowType() != Qt::Window)
        return false;
    seen_ = true;
    // The window and all its controls are drawn in this same dispatch; the
    // queued call runs once it has finished.
    QMetaObject::invokeMethod(this, [this, widget] { callback_(widget, nowNs()); }, Qt::QueuedConnection);
    return false;
}
