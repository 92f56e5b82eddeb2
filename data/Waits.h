#pragma once

#include "CallUnderWay.h"
#include "WaitProgress.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// The waits of one program: what its window's thread does while a call on
// a remote link waits for its answer, and the scopes that say what that
// thread's calls are. The application owns one and hands it to its
// connections; a connection with none runs every call where it is made.
//
// The window must not stop painting while a call waits. With a waiting
// hook set (the application sets one that handles every event but the
// operator's input and socket notifiers), every call of a connection of
// these waits made on the hook's thread runs on its attachment's calls'
// thread while the caller waits and, once it has waited a moment, runs the
// hook until the answer comes (CallHandOver).
class Waits {
public:
    using Hook = std::function<void()>;

    Waits() = default;
    Waits(const Waits&) = delete;
    Waits& operator=(const Waits&) = delete;

    // The thread that sets the hook is the one whose calls keep painting.
    // waitEnded runs on that thread once a wait in which the hook ran is
    // over, before the caller goes on. An empty hook unsets both.
    void setWaitingHook(Hook hook, Hook waitEnded = {});
    // A caller is waiting for a call: what the hook lets run must not start
    // work of its own on the database meanwhile.
    bool waiting() const;
    // How the call the hook's thread waits on now fares, and whether a
    // MayCancel scope lives. Call it on that thread (from what the hook
    // runs).
    WaitProgress progress() const;
    // Gives up the request the hook's thread waits on now, if any, and only
    // inside a MayCancel scope: the call fails with the server's "operation
    // was cancelled", and the attachment stays usable. Call it on that
    // thread.
    void cancelWaitingRequest();

    // While one lives, the request the hook's thread waits on may be given
    // up (cancelWaitingRequest); outside every one, no cancel is sent. The
    // save holds one around its unit of work only: the trigger's switches
    // and the commit are always waited for. Nothing without waits.
    class MayCancel {
    public:
        explicit MayCancel(Waits* waits);
        ~MayCancel();
        MayCancel(const MayCancel&) = delete;
        MayCancel& operator=(const MayCancel&) = delete;

    private:
        Waits* waits_;
    };
    // While one lives, the hook's thread's calls write: a save's statements
    // and commits, each waiting for the server's disk (a millisecond or
    // more). A handed-over call then sleeps at once: a spin would not see
    // the answer, and would take the processor from the server.
    class Writes {
    public:
        explicit Writes(Waits* waits);
        ~Writes();
        Writes(const Writes&) = delete;
        Writes& operator=(const Writes&) = delete;

    private:
        Waits* waits_;
    };

    // The calls refused so far because a call of their attachment waited
    // (CallWhileWaiting): a test fails on any.
    int refusedCalls() const;

    // Waits for ready(), checked under the lock whenever wake is notified,
    // at most bound (zero or below: no bound), as a caller waits for a
    // handed-over call: on the hook's thread, once it has waited a moment,
    // it runs the hook until then; waiting() holds meanwhile and progress()
    // tells how long it has waited. For waits on another thread's call with
    // no attachment of its own yet (the attach). False when the bound
    // passed first.
    bool waitOutside(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                     std::chrono::milliseconds bound, const std::function<bool()>& ready);

    // A waiting caller lets this pass before it first runs the hook: a fast
    // answer costs no event handling.
    static constexpr std::chrono::milliseconds kMoment{50};
    // How often a waiting caller runs the hook after that.
    static constexpr std::chrono::milliseconds kHookPeriod{20};

    // For the hand-over of calls. Whether this thread's calls are handed
    // over (a hook is set, and this is its thread).
    bool onHookThread() const;
    // A Writes scope lives.
    bool writing() const;
    // Counts a call refused.
    void refuse();
    // While one lives, the hook's thread waits on CALL: waiting() holds,
    // and progress() and cancelWaitingRequest() are about it. turn() runs
    // the hook; the wait-ended hook runs at the end of the outermost wait
    // in which the hook ran.
    class Waiting {
    public:
        Waiting(Waits& waits, CallUnderWay& call);
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

        void turn();

    private:
        Waits& waits_;
        CallUnderWay* const outer_;
        bool hooked_ = false;
    };

private:
    // Runs the hook; false when none is set.
    bool runHook();
    // After a wait that ran the hook: the wait-ended hook, once no caller
    // waits any more.
    void endWait(bool hooked);

    // Set, read and run on the hook's thread alone; hooked_ tells the others.
    Hook hook_;
    Hook waitEnded_;
    std::atomic<bool> hooked_{false};
    std::atomic<std::thread::id> hookThread_{};
    std::atomic<int> refused_{0};
    std::atomic<int> waiters_{0};
    // The call the hook's thread waits on now (the innermost).
    std::atomic<CallUnderWay*> waitedOn_{nullptr};
    // When the wait outside any attachment (waitOutside) began (steady
    // clock, ns); 0: none.
    std::atomic<long long> outsideSince_{0};
    std::atomic<int> mayCancel_{0};
    std::atomic<int> writing_{0};
};
