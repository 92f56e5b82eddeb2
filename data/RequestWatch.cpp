#include "RequestWatch.h"

#include "FbClient.h"

#include <firebird/Interface.h>

#include <algorithm>

RequestWatch::RequestWatch(std::chrono::milliseconds timeout) : timeout_(timeout) {}

RequestWatch::~RequestWatch()
{
    stop();
}

void RequestWatch::watch(Firebird::IAttachment* attachment)
{
    stop();
    attachment_ = attachment;
    if (timeout_.count() <= 0 || !attachment_)
        return;
    stopping_ = false;
    // Held until the thread has stopped: a cancel must not meet an
    // interface its owner has just let go.
    attachment_->addRef();
    thread_ = std::thread([this] { run(); });
}

void RequestWatch::stop()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    attachment_->release();
    attachment_ = nullptr;
}

long long RequestWatch::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RequestWatch::begin() noexcept
{
    started_.store(now(), std::memory_order_release);
}

void RequestWatch::end() noexcept
{
    started_.store(0, std::memory_order_release);
}

void RequestWatch::run()
{
    // A quarter of the timeout, at most a quarter of a second: a request
    // is given up between its timeout and a little past it.
    const auto period = std::clamp<std::chrono::milliseconds>(timeout_ / 4, std::chrono::milliseconds(10),
                                                              std::chrono::milliseconds(250));
    const long long limit = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout_).count();
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
        const long long started = started_.load(std::memory_order_acquire);
        if (started == 0 || now() - started < limit)
            continue;
        abandoned_.store(true, std::memory_order_release);
        // The client never tells the server of an abort: it closes its
        // socket, which ends the call that waits on it. The server learns
        // of it when its own side of the link gives up.
        Firebird::CheckStatusWrapper status(FbClient::master()->getStatus());
        attachment_->cancelOperation(&status, fb_cancel_abort);
        status.dispose();
        return;
    }
}
