#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QEvent;
class QObject;
class Waits;

// What the program handles while a database call waits on its link. The
// data layer hands such a call to a thread of its own and turns the loop
// meanwhile, so that the window goes on painting; the gate decides what
// that loop delivers. The application asks it first for every event, before
// any filter or handler sees one. During a wait, of what the loop itself
// delivers:
//   - what only draws or places the window goes through (paint, expose,
//     resize, show and hide, layout, Qt's own queued housekeeping);
//   - the operator's input is dropped, but for the one key that stops the
//     step's wait (Esc, while a StopKey lives), which runs its stop;
//   - timers are postponed: the timer fires again once its interval has
//     passed after the wait;
//   - everything else (a close, the session's end, focus and activation,
//     events the program posts) is held, and posted again once the wait is
//     over, in the order it came.
// What a delivered event sends in turn is its own: only the loop's own
// deliveries are looked at. So no handler of the program runs during a wait
// (the program's deferred work is a timer, later()), and nothing reaches the
// database or changes what the waiting call reads; the data layer also
// refuses any call on an attachment whose call waits.
//
// One gate per application, which owns it and hooks it to the program's
// waits.
class WaitGate {
public:
    explicit WaitGate(Waits& waits);
    ~WaitGate();
    WaitGate(const WaitGate&) = delete;
    WaitGate& operator=(const WaitGate&) = delete;

    // The application's: true when the event is not to be delivered now.
    bool holds(QObject* receiver, QEvent* event);
    // Around each delivery the application makes, once holds said no.
    class Delivery {
    public:
        explicit Delivery(WaitGate& gate);
        ~Delivery();
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;

    private:
        WaitGate& gate_;
    };

    // While one lives, Esc alone during a wait runs stop (the save's, which
    // gives up a long wait on a working server); all other input is dropped.
    class StopKey {
    public:
        explicit StopKey(std::function<void()> stop);
        ~StopKey();
        StopKey(const StopKey&) = delete;
        StopKey& operator=(const StopKey&) = delete;

    private:
        std::function<void()> previous_;
    };
    // While one lives, refresh runs at each turn of the loop during a wait
    // (the busy panel's line): the gate's own work, as timers wait.
    class Watch {
    public:
        explicit Watch(std::function<void()> refresh);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        std::shared_ptr<std::function<void()>> refresh_;
    };

    // A request to close a window came during a wait and is held for after
    // it.
    static bool closeHeld();
    // Runs the handler from the loop, never during a wait: by a timer,
    // which the gate postpones then (a queued call would go through).
    static void later(QObject* context, std::function<void()> handler);

    // What the gate does with an event the loop delivers during a wait.
    enum class During { Deliver, Drop, Postpone, Hold };
    static During during(const QEvent& event);

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    void turn();
    void ended();
    // Holds a copy of the event for after the wait; false when the event
    // cannot be copied whole (it is then delivered).
    bool hold(QObject* receiver, QEvent* event);

    Waits& waits_;
    int depth_ = 0;     // deliveries under way
    int turnDepth_ = -1; // the depth of the loop's own deliveries, during a turn
    std::function<void()> stop_;
    std::vector<std::weak_ptr<std::function<void()>>> watches_;
    std::vector<Held> held_;
    bool closeHeld_ = false;
};
