#include "RequestWatch.h"

#include "CallWhileWaiting.h"
#include "FbClient.h"

#include <firebird/Interface.h>

#include <algorithm>

namespace {
std::atomic<RequestWatch::WaitingHook> waitingHook{nullptr};
std::atomic<RequestWatch::WaitingHook> waitEndedHook{nullptr};
std::atomic<int> refused{0};
std::atomic<std::thread::id> hookThread{};
std::atomic<int> waiters{0};
// The watch whose call the hook's thread waits on now (the innermost).
std::atomic<RequestWatch*> waitedOn{nullptr};
// MayCancel scopes alive.
std::atomic<int> mayCancel{0};
// Writes scopes alive.
std::atomic<int> writing{0};

// A waiting caller lets this pass before it first runs the hook: a fast
// answer costs no event handling.
constexpr auto kMoment = std::chrono::milliseconds(50);
// How often a waiting caller runs the hook after that.
constexpr auto kHookPeriod = std::chrono::milliseconds(20);
// How long each side of a hand-over waits for the other without sleeping:
// the caller about a fast link's round trip, the calls' thread about the
// gap between two calls of one step. Longer burnt the processor (with 2 ms
// each, a run of saves took three times the processor time) for no
// shorter wait. A save's calls wait for the server's disk, longer than the
// caller's spin: spinning on them made the save over a loopback server
// about a tenth slower, so a caller that writes does not spin.
constexpr auto kCallerSpin = std::chrono::microseconds(500);
constexpr auto kCallsSpin = std::chrono::microseconds(200);

void cancel(Firebird::IAttachment* attachment, int option)
{
    Firebird::CheckStatusWrapper status(FbClient::master()->getStatus());
    attachment->cancelOperation(&status, option);
    status.dispose();
}
} // namespace

void RequestWatch::setWaitingHook(WaitingHook hook, WaitingHook waitEnded)
{
    hookThread.store(std::this_thread::get_id());
    waitEndedHook.store(hook ? waitEnded : nullptr);
    waitingHook.store(hook);
}

void RequestWatch::refuseWhileWaiting() const
{
    if (waitingCalls_.load(std::memory_order_acquire) == 0)
        return;
    refused.fetch_add(1);
    throw CallWhileWaiting();
}

int RequestWatch::refusedCalls()
{
    return refused.load();
}

bool RequestWatch::waiting()
{
    return waiters.load() > 0;
}

RequestWatch::MayCancel::MayCancel()
{
    mayCancel.fetch_add(1);
}

RequestWatch::MayCancel::~MayCancel()
{
    mayCancel.fetch_sub(1);
}

RequestWatch::Writes::Writes()
{
    writing.fetch_add(1);
}

RequestWatch::Writes::~Writes()
{
    writing.fetch_sub(1);
}

void RequestWatch::cancelWaitingRequest()
{
    if (mayCancel.load() <= 0)
        return;
    if (RequestWatch* watch = waitedOn.load())
        watch->cancelRequest();
}

RequestWatch::Progress RequestWatch::waitingProgress()
{
    Progress progress;
    if (const RequestWatch* watch = waitedOn.load())
        progress = watch->progress();
    progress.mayCancel = mayCancel.load() > 0;
    return progress;
}

RequestWatch::RequestWatch(std::chrono::milliseconds interval, bool remote, QuestionMaker question)
    : interval_(interval), remote_(remote), makeQuestion_(std::move(question))
{
}

RequestWatch::~RequestWatch()
{
    stop();
}

bool RequestWatch::offloads() const
{
    return remote_ && waitingHook.load(std::memory_order_relaxed) != nullptr
        && std::this_thread::get_id() == hookThread.load(std::memory_order_relaxed);
}

void RequestWatch::runElsewhere(void (*call)(void*), void* context)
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
    waiters.fetch_add(1);
    RequestWatch* const outer = waitedOn.exchange(this);
    const auto isDone = [&job] { return job.done.load(std::memory_order_acquire); };
    // A fast answer comes within a round trip: waiting for it without
    // sleeping, and yielding the processor to the server and the calls'
    // thread meanwhile, spares the wake-ups that a handed-over lookup
    // cost (measured here: twice its time in place).
    const auto spin = writing.load(std::memory_order_relaxed) > 0 ? std::chrono::microseconds(0) : kCallerSpin;
    bool hooked = false;
    if (!spinUntil(isDone, spin)) {
        std::unique_lock lock(callsMutex_);
        if (!callsDone_.wait_for(lock, kMoment, isDone)) {
            while (!callsDone_.wait_for(lock, kHookPeriod, isDone)) {
                lock.unlock();
                if (const WaitingHook hook = waitingHook.load()) {
                    hook();
                    hooked = true;
                }
                lock.lock();
            }
        }
    }
    waitedOn.store(outer);
    waitingCalls_.fetch_sub(1, std::memory_order_acq_rel);
    waiters.fetch_sub(1);
    if (hooked && waiters.load() == 0) {
        if (const WaitingHook ended = waitEndedHook.load())
            ended();
    }
    if (job.error)
        std::rethrow_exception(job.error);
}

template <typename Ready>
bool RequestWatch::spinUntil(Ready ready, std::chrono::microseconds spin)
{
    const auto until = std::chrono::steady_clock::now() + spin;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void RequestWatch::serveCalls()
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

void RequestWatch::watch(Firebird::IAttachment* attachment)
{
    stop();
    if (!attachment)
        return;
    std::lock_guard lock(mutex_);
    // Held until the watch has stopped: a cancel must not meet an
    // interface its owner has just let go.
    attachment_ = attachment;
    attachment_->addRef();
    stopping_ = false;
    if (remote_ && interval_.count() > 0)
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
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // The question's connection goes with the watched attachment.
    question_.reset();
    std::lock_guard lock(mutex_);
    if (attachment_)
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
    serverSaidWorking_.store(false, std::memory_order_relaxed);
    // An embedded request is never timed: it is only marked as under way
    // (for a cancel), with no clock read.
    started_.store(remote_ ? now() : 1, std::memory_order_release);
}

void RequestWatch::end() noexcept
{
    started_.store(0, std::memory_order_release);
}

RequestWatch::Progress RequestWatch::progress() const
{
    const long long started = started_.load(std::memory_order_acquire);
    if (started == 0)
        return {};
    Progress p;
    p.waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(now() - started));
    p.serverWorking = serverSaidWorking_.load(std::memory_order_relaxed);
    return p;
}

void RequestWatch::cancelRequest()
{
    std::lock_guard lock(mutex_);
    if (attachment_ && started_.load(std::memory_order_acquire) != 0 && !abandoned())
        cancel(attachment_, fb_cancel_raise);
}

RequestWatch::Ending::Ending(RequestWatch* watch) : watch_(watch)
{
    if (watch_)
        watch_->ending_.store(true, std::memory_order_relaxed);
}

RequestWatch::Ending::~Ending()
{
    if (watch_)
        watch_->ending_.store(false, std::memory_order_relaxed);
}

RequestWatch::Sight RequestWatch::look()
{
    const long long id = attachmentId_.load(std::memory_order_relaxed);
    if (id != sinceOf_) {
        sinceOf_ = id;
        since_.clear();
    }
    Sight sight = question_->look(id, since_);
    if (sight.found && since_.empty())
        since_ = sight.since;
    return sight;
}

bool RequestWatch::serverWorking(std::string& lastCounters)
{
    if (!makeQuestion_)
        return false; // the clock alone watches this attachment
    try {
        if (!question_)
            question_ = makeQuestion_();
        const Sight sight = look();
        if (!sight.found)
            return false;
        // A request between statements (a trigger's, a fetch) moves its
        // transaction's counters; a commit writing its pages moves only the
        // database's.
        const std::string counters =
            sight.counters + (ending_.load(std::memory_order_relaxed) ? "/" + sight.databaseWrites : std::string());
        const bool moved = !lastCounters.empty() && counters != lastCounters;
        lastCounters = counters;
        return sight.active || moved;
    } catch (...) {
        // Out of reach within the connect timeout, or the question's own
        // link lost: a new one is made should another question come.
        question_.reset();
        return false;
    }
}

void RequestWatch::watchRequests()
{
    // A quarter of the interval, at most a quarter of a second: the server
    // is asked between the interval and a little past it.
    const auto period = std::clamp<std::chrono::milliseconds>(interval_ / 4, std::chrono::milliseconds(10),
                                                              std::chrono::milliseconds(250));
    const long long interval = std::chrono::duration_cast<std::chrono::nanoseconds>(interval_).count();
    long long watched = 0;  // the request the questions were about
    long long nextAsk = 0;  // when to ask about it
    std::string counters;   // what the last question found of it
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
        const long long started = started_.load(std::memory_order_acquire);
        if (started == 0)
            continue;
        if (started != watched) {
            watched = started;
            nextAsk = started + interval;
            counters.clear();
        }
        if (now() < nextAsk)
            continue;
        lock.unlock();
        const bool working = serverWorking(counters);
        lock.lock();
        if (stopping_)
            return;
        if (started_.load(std::memory_order_acquire) != watched)
            continue; // answered while the server was asked
        if (working) {
            serverSaidWorking_.store(true, std::memory_order_relaxed);
            nextAsk = now() + interval;
            continue;
        }
        abandoned_.store(true, std::memory_order_release);
        // The client never tells the server of an abort: it closes its
        // socket, which ends the call that waits on it. The server learns
        // of it when its own side of the link gives up.
        cancel(attachment_, fb_cancel_abort);
        return;
    }
}
