#pragma once

#include "FbForward.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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
class RequestWatch {
public:
    // timeout zero or below: requests wait as long as the client library
    // lets them, and no thread is started.
    explicit RequestWatch(std::chrono::milliseconds timeout);
    ~RequestWatch();
    RequestWatch(const RequestWatch&) = delete;
    RequestWatch& operator=(const RequestWatch&) = delete;

    // Starts watching the attachment's requests. The watch must be stopped
    // (stop(), or the destructor) before the attachment is let go.
    void watch(Firebird::IAttachment* attachment);
    // Stops the thread; no request is ended after it returns.
    void stop();

    // Around each call of the client library on the attachment.
    void begin() noexcept;
    void end() noexcept;
    // The attachment was ended because a request went unanswered.
    bool abandoned() const { return abandoned_.load(std::memory_order_acquire); }
    std::chrono::milliseconds timeout() const { return timeout_; }

private:
    void run();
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
};
