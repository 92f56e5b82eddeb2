/*
 * Lets one thread keep running a hook while it waits, and records what it waits for. Each wait
 * counts itself in waiters_, publishes its call or its start time, and puts the outer wait's entry
 * back when it ends, so a wait begun from inside the hook nests. The scopes are plain counters for
 * the same reason.
 */
#include "Waits.h"

#include <algorithm>
#include <utility>

void Waits::setWaitingHook(Hook hook, Hook waitEnded)
{
    hookThread_.store(std::this_thread::get_id());
    // Read before the move below, after which hook no longer tells whether it was set.
    const bool set = static_cast<bool>(hook);
    waitEnded_ = set ? std::move(waitEnded) : Hook();
    hook_ = std::move(hook);
    hooked_.store(set);
}

bool Waits::onHookThread() const
{
    return hooked_.load(std::memory_order_relaxed)
        && std::this_thread::get_id() == hookThread_.load(std::memory_order_relaxed);
}

bool Waits::runHook()
{
    if (!hooked_.load())
        return false;
    // A copy: what the hook runs may set another.
    const Hook hook = hook_;
    if (!hook)
        return false;
    hook();
    return true;
}

// Callers lower waiters_ first. A nested wait still finds the outer one counted and runs nothing;
// the outer then reaches 0 and runs the wait-ended hook once.
void Waits::endWait(bool hooked)
{
    if (!hooked || waiters_.load() != 0 || !hooked_.load())
        return;
    if (const Hook ended = waitEnded_)
        ended();
}

bool Waits::waiting() const
{
    return waiters_.load() > 0;
}

bool Waits::writing() const
{
    return writing_.load(std::memory_order_relaxed) > 0;
}

void Waits::refuse()
{
    refused_.fetch_add(1);
}

int Waits::refusedCalls() const
{
    return refused_.load();
}

Waits::MayCancel::MayCancel(Waits* waits) : waits_(waits)
{
    if (waits_)
        waits_->mayCancel_.fetch_add(1);
}

Waits::MayCancel::~MayCancel()
{
    if (waits_)
        waits_->mayCancel_.fetch_sub(1);
}

Waits::Writes::Writes(Waits* waits) : waits_(waits)
{
    if (waits_)
        waits_->writing_.fetch_add(1);
}

Waits::Writes::~Writes()
{
    if (waits_)
        waits_->writing_.fetch_sub(1);
}

void Waits::cancelWaitingRequest()
{
    // A wait in waitOutside publishes no call of its own, so there is nothing of it to cancel
    // here.
    if (mayCancel_.load() <= 0)
        return;
    if (CallUnderWay* call = waitedOn_.load())
        call->cancelRequest();
}

WaitProgress Waits::progress() const
{
    WaitProgress progress;
    if (const CallUnderWay* call = waitedOn_.load()) {
        progress = call->progress();
    } else if (const long long since = outsideSince_.load(); since != 0) {
        progress.waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::nanoseconds(steadyNanoseconds() - since));
    }
    progress.mayCancel = mayCancel_.load() > 0;
    return progress;
}

// The exchange publishes this call and remembers the outer one, so these scopes must end in
// reverse order.
Waits::Waiting::Waiting(Waits& waits, CallUnderWay& call) : waits_(waits), outer_(waits.waitedOn_.exchange(&call))
{
    waits_.waiters_.fetch_add(1);
}

Waits::Waiting::~Waiting()
{
    waits_.waitedOn_.store(outer_);
    waits_.waiters_.fetch_sub(1);
    waits_.endWait(hooked_);
}

void Waits::Waiting::turn()
{
    if (waits_.runHook())
        hooked_ = true;
}

bool Waits::waitOutside(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                        std::chrono::milliseconds bound, const std::function<bool()>& ready)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    const auto waitFor = [&](std::chrono::milliseconds most) {
        // Without a bound, until is merely the starting moment and must not limit the wait.
        if (bound.count() <= 0) {
            wake.wait_for(lock, most, ready);
        } else {
            // The last wait is cut to what remains: with a bound of 60 ms, the first takes 50 and
            // the next at most 10, not 20.
            const auto left = until - std::chrono::steady_clock::now();
            wake.wait_for(lock, std::min<std::chrono::steady_clock::duration>(most, left), ready);
        }
        return ready();
    };
    const auto passed = [&] { return bound.count() > 0 && std::chrono::steady_clock::now() >= until; };
    if (!onHookThread()) {
        if (bound.count() <= 0) {
            wake.wait(lock, ready);
            return true;
        }
        return wake.wait_until(lock, until, ready);
    }
    waiters_.fetch_add(1);
    const long long outer = outsideSince_.exchange(steadyNanoseconds());
    bool done = waitFor(kMoment);
    bool hooked = false;
    while (!done && !passed()) {
        // The hook runs unlocked, so the thread that makes ready() true can take the mutex
        // meanwhile.
        lock.unlock();
        if (runHook())
            hooked = true;
        lock.lock();
        // The predicate is tested before sleeping, so a notification sent while the hook ran is
        // not lost, even if the hook overran the bound.
        done = waitFor(kHookPeriod);
    }
    outsideSince_.store(outer);
    waiters_.fetch_sub(1);
    if (hooked) {
        // The wait-ended hook also runs unlocked; the caller gets its lock back held.
        lock.unlock();
        endWait(hooked);
        lock.lock();
    }
    return done;
}
