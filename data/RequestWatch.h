#pragma once

#include "FbForward.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>

// Until the watch asks the server about long waits: no cancel, no answer.
#define MF_REQUEST_WATCH_STUB 1

// Bounds the wait for every answer of one attachment. A link that goes
// silent (a Wi-Fi drop, a firewall that forgot the connection) sends no
// error: the client library would wait for the answer with no end. A
// watchdog thread ends the attachment from the client's side
// (cancelOperation with fb_cancel_abort closes its socket, and the blocked
// call returns with a network error) once a request has waited longer
// than the timeout; every later call on it fails the same way, so the
// caller meets a lost connection.
//
// Marking a request costs two atomic stores and a clock read: no lock and
// no system call, as the thread looks at the mark on a short period.
//
// The window must not stop painting while it shows that it waits (its busy
// panel is up) and a call waits on a remote link. Then, with a waiting
// hook set (the application sets one that handles every event but the
// operator's input and socket notifiers), the calls on a remote attachment
// run on a thread of their own, one at a time and in order, while the
// caller runs the hook until the answer comes. Elsewhere, and on local
// (embedded) attachments, which have no link to wait on, calls run where
// they are made: handing a call over costs more than a lookup's round trip
// on a fast link.
class RequestWatch {
public:
    using WaitingHook = void (*)();
    static void setWaitingHook(WaitingHook hook);
    // While one lives, calls on remote attachments keep the window painting.
    class KeepPainting {
    public:
        KeepPainting();
        ~KeepPainting();
        KeepPainting(const KeepPainting&) = delete;
        KeepPainting& operator=(const KeepPainting&) = delete;
    };
    // A caller is waiting for a call: what the hook lets run must not start
    // work of its own on the database meanwhile.
    static bool waiting();

    // The request the GUI thread waits on now: how long it has waited
    // (0 when none) and whether the server has said it is still working
    // on it.
    struct Progress {
        std::chrono::milliseconds waited{0};
        bool serverWorking = false;
    };
    static Progress waitingProgress();
    // Asks the server to cancel the request the GUI thread waits on; the
    // call then fails with a database error that is not a lost connection.
    static void cancelWaitingRequest();

    // timeout zero or below: requests wait as long as the client library
    // lets them, and no thread is started. remote: the attachment goes
    // through a network link.
    explicit RequestWatch(std::chrono::milliseconds timeout, bool remote = false);
    ~RequestWatch();
    RequestWatch(const RequestWatch&) = delete;
    RequestWatch& operator=(const RequestWatch&) = delete;

    // Starts watching the attachment's requests. The watch must be stopped
    // (stop(), or the destructor) before the attachment is let go.
    void watch(Firebird::IAttachment* attachment);
    // Stops the thread; no request is ended after it returns.
    void stop();

    // Runs one call of the client library on the attachment: on the calls'
    // thread when it waits on a link and the window must go on painting,
    // here otherwise. What the call raises is raised here.
    template <typename Call>
    void run(Call&& call)
    {
        if (!offloads()) {
            call();
            return;
        }
        runElsewhere([](void* c) { (*static_cast<std::remove_reference_t<Call>*>(c))(); }, &call);
    }

    // Around each call of the client library on the attachment.
    void begin() noexcept;
    void end() noexcept;
    // The attachment was ended because a request went unanswered.
    bool abandoned() const { return abandoned_.load(std::memory_order_acquire); }
    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    struct Job {
        void (*call)(void*);
        void* context;
        std::exception_ptr error;
        std::atomic<bool> done{false};
    };
    bool offloads() const;
    void runElsewhere(void (*call)(void*), void* context);
    void serveCalls();
    void watchRequests();
    static long long now();

    const std::chrono::milliseconds timeout_;
    Firebird::IAttachment* attachment_ = nullptr;
    // When the request under way began (steady clock, ns); 0: none.
    std::atomic<long long> started_{0};
    std::atomic<bool> abandoned_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;

    const bool remote_;
    // The calls' thread, started with the first call it takes, and its
    // queue (callers may nest: the hook may run a handler that calls).
    std::mutex callsMutex_;
    std::condition_variable callsWake_;
    std::condition_variable callsDone_;
    std::deque<Job*> calls_;
    bool callsStopping_ = false;
    std::thread callsThread_;
};
