#include "RequestWatch.h"

#include "FbClient.h"

#include <firebird/Interface.h>

#include <algorithm>

namespace {
std::atomic<RequestWatch::WaitingHook> waitingHook{nullptr};
std::atomic<int> waiters{0};
std::atomic<int> painting{0};
// The watch whose call the GUI thread waits on.
std::atomic<RequestWatch*> guiWaitsOn{nullptr};

// How often a waiting caller runs the hook.
constexpr auto kHookPeriod = std::chrono::milliseconds(20);
} // namespace

void RequestWatch::setWaitingHook(WaitingHook hook)
{
    waitingHook.store(hook);
}

RequestWatch::KeepPainting::KeepPainting()
{
    painting.fetch_add(1);
}

RequestWatch::KeepPainting::~KeepPainting()
{
    painting.fetch_sub(1);
}

bool RequestWatch::waiting()
{
    return waiters.load() > 0;
}

RequestWatch::Progress RequestWatch::waitingProgress()
{
    Progress progress;
    if (RequestWatch* watch = guiWaitsOn.load()) {
        const long long started = watch->started_.load(std::memory_order_acquire);
        if (started != 0)
            progress.waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(now() - started));
    }
    return progress;
}

void RequestWatch::cancelWaitingRequest() {}

RequestWatch::RequestWatch(std::chrono::milliseconds timeout, bool remote) : timeout_(timeout), remote_(remote) {}

RequestWatch::~RequestWatch()
{
    stop();
}

bool RequestWatch::offloads() const
{
    return remote_ && timeout_.count() > 0 && painting.load(std::memory_order_relaxed) > 0
        && waitingHook.load(std::memory_order_relaxed) != nullptr;
}

void RequestWatch::runElsewhere(void (*call)(void*), void* context)
{
    Job job{call, context, nullptr};
    {
        std::lock_guard lock(callsMutex_);
        if (!callsThread_.joinable()) {
            callsStopping_ = false;
            callsThread_ = std::thread([this] { serveCalls(); });
        }
        calls_.push_back(&job);
    }
    // Measured on the save: spinning on either side before sleeping took
    // the processor from the server and the other side, and cost more
    // than the wake-ups it saved.
    callsWake_.notify_one();
    waiters.fetch_add(1);
    RequestWatch* const outer = guiWaitsOn.exchange(this);
    {
        std::unique_lock lock(callsMutex_);
        while (!callsDone_.wait_for(lock, kHookPeriod, [&job] { return job.done.load(std::memory_order_acquire); })) {
            lock.unlock();
            if (const WaitingHook hook = waitingHook.load())
                hook();
            lock.lock();
        }
    }
    guiWaitsOn.store(outer);
    waiters.fetch_sub(1);
    if (job.error)
        std::rethrow_exception(job.error);
}

void RequestWatch::serveCalls()
{
    std::unique_lock lock(callsMutex_);
    for (;;) {
        callsWake_.wait(lock, [this] { return callsStopping_ || !calls_.empty(); });
        if (calls_.empty())
            return;
        Job* job = calls_.front();
        calls_.pop_front();
        lock.unlock();
        try {
            job->call(job->context);
        } catch (...) {
            job->error = std::current_exception();
        }
        lock.lock();
        job->done.store(true, std::memory_order_release);
        callsDone_.notify_all();
    }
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
    thread_ = std::thread([this] { watchRequests(); });
}

void RequestWatch::stop()
{
    {
        std::lock_guard lock(callsMutex_);
        callsStopping_ = true;
    }
    callsWake_.notify_all();
    if (callsThread_.joinable())
        callsThread_.join();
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

void RequestWatch::watchRequests()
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
