#include "CallHandOver.h"

#include "CallWhileWaiting.h"
#include "Waits.h"

namespace {
// How long each side of a hand-over waits for the other without sleeping:
// the caller about a fast link's round trip, the calls' thread about the
// gap between two calls of one step; a caller that writes does not spin.
// What was measured: docs/notes/call-hand-over.md.
constexpr auto kCallerSpin = std::chrono::microseconds(500);
constexpr auto kCallsSpin = std::chrono::microseconds(200);
} // namespace

CallHandOver::CallHandOver(bool remote, Waits* waits, CallUnderWay& underWay)
    : remote_(remote), waits_(waits), underWay_(underWay)
{
}

CallHandOver::~CallHandOver()
{
    stop();
}

bool CallHandOver::offloads() const
{
    return remote_ && waits_ && waits_->onHookThread();
}

void CallHandOver::refuseWhileWaiting() const
{
    if (waitingCalls_.load(std::memory_order_acquire) == 0)
        return;
    // A call waits only where it was handed over, with waits.
    if (waits_)
        waits_->refuse();
    throw CallWhileWaiting();
}

void CallHandOver::run(void (*call)(void*), void* context)
{
    Job job{call, context, nullptr};
    bool asleep = false;
    {
        std::lock_guard lock(callsMutex_);
        if (!callsThread_.joinable()) {
            callsStopping_ = false;
            callsThread_ = std::thread([this] { serveCalls(); });
        }
        calls_.push_back(&job);
        queued_.fetch_add(1, std::memory_order_release);
        asleep = !callsAwake_;
    }
    if (asleep)
        callsWake_.notify_one();
    waitingCalls_.fetch_add(1, std::memory_order_acq_rel);
    {
        Waits::Waiting waiting(*waits_, underWay_);
        const auto isDone = [&job] { return job.done.load(std::memory_order_acquire); };
        // A fast answer comes within a round trip: waiting for it without
        // sleeping spares the wake-ups of both sides.
        const auto spin = waits_->writing() ? std::chrono::microseconds(0) : kCallerSpin;
        if (!spinUntil(isDone, spin)) {
            std::unique_lock lock(callsMutex_);
            if (!callsDone_.wait_for(lock, Waits::kMoment, isDone)) {
                while (!callsDone_.wait_for(lock, Waits::kHookPeriod, isDone)) {
                    lock.unlock();
                    waiting.turn();
                    lock.lock();
                }
            }
        }
        waitingCalls_.fetch_sub(1, std::memory_order_acq_rel);
    }
    if (job.error)
        std::rethrow_exception(job.error);
}

template <typename Ready>
bool CallHandOver::spinUntil(Ready ready, std::chrono::microseconds spin)
{
    const auto until = std::chrono::steady_clock::now() + spin;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void CallHandOver::serveCalls()
{
    std::unique_lock lock(callsMutex_);
    for (;;) {
        if (calls_.empty()) {
            // The next call of a step comes soon: it finds the thread
            // awake, and its caller wakes no one.
            lock.unlock();
            spinUntil([this] { return queued_.load(std::memory_order_acquire) > 0; }, kCallsSpin);
            lock.lock();
        }
        if (calls_.empty()) {
            callsAwake_ = false;
            callsWake_.wait(lock, [this] { return callsStopping_ || !calls_.empty(); });
            callsAwake_ = true;
        }
        if (calls_.empty())
            return;
        Job* job = calls_.front();
        calls_.pop_front();
        queued_.fetch_sub(1, std::memory_order_relaxed);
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

void CallHandOver::stop()
{
    {
        std::lock_guard lock(callsMutex_);
        callsStopping_ = true;
    }
    callsWake_.notify_all();
    if (callsThread_.joinable())
        callsThread_.join();
}
