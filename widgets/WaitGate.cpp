#include "WaitGate.h"

#include <Waits.h>

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <typeinfo>
#include <utility>

namespace {
WaitGate* g_gate = nullptr;

bool isStopKey(const QEvent& event)
{
    if (event.type() != QEvent::KeyPress)
        return false;
    const auto& key = static_cast<const QKeyEvent&>(event);
    return key.key() == Qt::Key_Escape
        && !(key.modifiers() & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier));
}
} // namespace

WaitGate::WaitGate(Waits& waits) : waits_(waits)
{
    g_gate = this;
    waits_.setWaitingHook([this] { turn(); }, [this] { ended(); });
}

WaitGate::~WaitGate()
{
    waits_.setWaitingHook({});
    g_gate = nullptr;
}

WaitGate::Delivery::Delivery(WaitGate& gate) : gate_(gate)
{
    ++gate_.depth_;
}

WaitGate::Delivery::~Delivery()
{
    --gate_.depth_;
}

WaitGate::StopKey::StopKey(std::function<void()> stop)
{
    if (g_gate)
        previous_ = std::exchange(g_gate->stop_, std::move(stop));
}

WaitGate::StopKey::~StopKey()
{
    if (g_gate)
        g_gate->stop_ = std::move(previous_);
}

WaitGate::Watch::Watch(std::function<void()> refresh)
    : refresh_(std::make_shared<std::function<void()>>(std::move(refresh)))
{
    if (g_gate)
        g_gate->watches_.push_back(refresh_);
}

WaitGate::Watch::~Watch()
{
    if (!g_gate)
        return;
    auto& watches = g_gate->watches_;
    watches.erase(std::remove_if(watches.begin(), watches.end(),
                                 [this](const auto& w) { return w.expired() || w.lock() == refresh_; }),
                  watches.end());
}

bool WaitGate::closeHeld()
{
    return g_gate && g_gate->closeHeld_;
}

void WaitGate::later(QObject* context, std::function<void()> handler)
{
    // A timer object, not QTimer::singleShot: with no interval that posts a
    // queued call, which a wait lets through.
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, handler = std::move(handler)] {
        timer->deleteLater();
        handler();
    });
    timer->start(0);
}

WaitGate::During WaitGate::during(const QEvent& event)
{
    switch (event.type()) {
    // Drawing and placing the window, and Qt's own housekeeping.
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::Expose:
    case QEvent::PlatformSurface:
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::WindowStateChange:
    case QEvent::ZOrderChange:
    case QEvent::LayoutRequest:
    case QEvent::Polish:
    case QEvent::PolishRequest:
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
    case QEvent::ChildRemoved:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::ApplicationFontChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::ScreenChangeInternal:
    case QEvent::WinIdChange:
    case QEvent::InputMethodQuery:
    case QEvent::MetaCall:       // Qt's queued calls; the program makes none (later())
    case QEvent::DeferredDelete: // Qt's; the program deletes nothing later
        return During::Deliver;
    // The operator's.
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::Gesture:
    case QEvent::NativeGesture:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::ToolTip:
    case QEvent::WhatsThis:
    case QEvent::QueryWhatsThis:
    case QEvent::StatusTip:
        return During::Drop;
    case QEvent::Timer:
        return During::Postpone;
    default:
        return During::Hold;
    }
}

bool WaitGate::holds(QObject* receiver, QEvent* event)
{
    if (depth_ != turnDepth_) {
        // Outside a wait's own deliveries. A close delivered now is the
        // window's to serve.
        if (event->type() == QEvent::Close && turnDepth_ < 0)
            closeHeld_ = false;
        return false;
    }
    switch (during(*event)) {
    case During::Deliver:
        return false;
    case During::Drop:
        if (stop_ && isStopKey(*event))
            stop_();
        return true;
    case During::Postpone:
        return true;
    case During::Hold:
        return hold(receiver, event);
    }
    return false;
}

bool WaitGate::hold(QObject* receiver, QEvent* event)
{
    std::unique_ptr<QEvent> copy(event->clone());
    if (!copy || typeid(*copy) != typeid(*event))
        return false; // a class of Qt's own that cannot be copied whole
    if (event->type() == QEvent::Close) {
        // Served as the window manager's close once the wait is over: to
        // the window's platform window, which closes and hides it (a close
        // event posted to the widget would only be told).
        if (auto* widget = qobject_cast<QWidget*>(receiver); widget && widget->windowHandle())
            receiver = widget->windowHandle();
        closeHeld_ = true;
    }
    event->ignore(); // a close: not closed now
    held_.push_back({receiver, std::move(copy)});
    return true;
}

void WaitGate::turn()
{
    const int outer = std::exchange(turnDepth_, depth_);
    // The operator's input waits in the window system's queue for the
    // answer, unless the step may be stopped: it is then taken, for the one
    // key that stops it, and the rest dropped. The socket notifiers (the
    // ending signals) wait for the answer.
    QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeSocketNotifiers;
    if (!stop_)
        flags |= QEventLoop::ExcludeUserInputEvents;
    QCoreApplication::processEvents(flags);
    // A wait that began inside a queued handler left the widgets' update
    // requests pending otherwise.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    // Copied: a refresh may end a watch. Nothing may leave the turn: the
    // call it waits for is still under way.
    const auto watches = watches_;
    for (const auto& weak : watches) {
        if (const auto refresh = weak.lock()) {
            try {
                (*refresh)();
            } catch (const std::exception& e) {
                qCritical("modfactura: %s", e.what());
            } catch (...) {
                qCritical("modfactura: error during a wait");
            }
        }
    }
    turnDepth_ = outer;
}

void WaitGate::ended()
{
    // In the order they came; what a receiver gone meanwhile had is dropped.
    std::vector<Held> held = std::exchange(held_, {});
    for (Held& h : held)
        if (h.receiver)
            QCoreApplication::postEvent(h.receiver, h.event.release());
}
