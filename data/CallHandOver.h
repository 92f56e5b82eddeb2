#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

class CallUnderWay;
class Waits;

// Hands the calls of one remote attachment made on the waits' hook thread
// to a calls' thread of its own, one at a time and in order, while the
// caller waits and, once it has waited a moment, runs the hook until the
// answer comes: the window goes on painting. For a short while each side
// waits for the other without sleeping (yielding the processor), so a fast
// answer costs no wake-up; a caller that writes (Waits::Writes) sleeps at
// once. Elsewhere, on embedded attachments, and without waits, calls run
// where they are made.
//
// While a call of the attachment waits for its answer, every other call on
// it is refused with CallWhileWaiting before anything is sent: a handler
// the hook let run must not reach the database in the middle of another
// call, nor end the attachment under it.
class CallHandOver {
public:
    // remote: the attachment goes through a network link. waits: the
    // program's (none: nothing is handed over). underWay: what the waits
    // tell of, and cancel, while a caller waits.
    CallHandOver(bool remote, Waits* waits, CallUnderWay& underWay);
    ~CallHandOver();
    CallHandOver(const CallHandOver&) = delete;
    CallHandOver& operator=(const CallHandOver&) = delete;

    // Whether a call made here now is handed over.
    bool offloads() const;
    // Runs call(context) on the calls' thread, started with the first call
    // it takes, and waits for it; what the call raises is raised here.
    void run(void (*call)(void*), void* context);
    // Raises CallWhileWaiting while a call of this attachment waits for its
    // answer.
    void refuseWhileWaiting() const;
    // Stops the calls' thread; a later call starts it again.
    void stop();

private:
    struct Job {
        void (*call)(void*);
        void* context;
        std::exception_ptr error;
        std::atomic<bool> done{false};
    };
    void serveCalls();
    // Yields the processor until ready() or a short while has passed.
    template <typename Ready>
    static bool spinUntil(Ready ready, std::chrono::microseconds spin);

    const bool remote_;
    Waits* const waits_;
    CallUnderWay& underWay_;
    // The queue (callers may nest: the hook may run a handler that calls).
    std::mutex callsMutex_;
    std::condition_variable callsWake_;
    std::condition_variable callsDone_;
    std::deque<Job*> calls_;
    bool callsStopping_ = false;
    bool callsAwake_ = true; // not waiting on callsWake_
    std::atomic<int> queued_{0};
    std::thread callsThread_;
    // Calls handed over whose callers wait for their answer.
    std::atomic<int> waitingCalls_{0};
};
