#include "RequestWatch.h"

#include "CallWhileWaiting.h"
#include "DatabaseError.h"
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
// When the wait outside any watch (waitOutside) began (steady clock, ns);
// 0: none.
std::atomic<long long> outsideSince{0};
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

// Set in a call's mark once the watch has given the call up.
constexpr long long kClaimed = 1LL << 62;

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
    if (const RequestWatch* watch = waitedOn.load()) {
        progress = watch->progress();
    } else if (const long long since = outsideSince.load(); since != 0) {
        progress.waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(now() - since));
    }
    progress.mayCancel = mayCancel.load() > 0;
    return progress;
}

struct RequestWatch::State {
    State(bool throughLink, QuestionMaker maker) : remote(throughLink), makeQuestion(std::move(maker)) {}

    const bool remote;
    const QuestionMaker makeQuestion;
    std::unique_ptr<Question> question; // the watch's thread's alone
    std::atomic<long long> attachmentId{0};
    std::atomic<bool> ending{false};
    // The calls' numbers so far, and the call under way: its number (with
    // kClaimed once the watch gives it up), 0 for none; when it began
    // (steady clock, ns).
    std::atomic<long long> numbered{0};
    std::atomic<long long> call{0};
    std::atomic<long long> started{0};
    std::atomic<bool> serverSaidWorking{false};
    std::atomic<bool> abandoned{false};
    // Guards what follows: the attachment and the cut for a cancel or an
    // abort from another thread, and the thread's stop.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finishedWake;
    bool stopping = false;
    bool finished = false;
    Firebird::IAttachment* attachment = nullptr;
    Cut cut;
    Abandon abandon;
    // The question's pin: the id it is for, and when that attachment began
    // (empty: not seen yet). An id that a restarted server hands out again
    // is a stranger's.
    struct Pin {
        long long id = 0;
        std::string since;
    } pin;
};

RequestWatch::Mark::Mark(RequestWatch& watch) noexcept : state_(*watch.state_)
{
    const long long number = state_.numbered.fetch_add(1, std::memory_order_relaxed) + 1;
    state_.serverSaidWorking.store(false, std::memory_order_relaxed);
    // An embedded request is never timed: it is only marked as under way
    // (for a cancel), with no clock read.
    state_.started.store(state_.remote ? now() : 1, std::memory_order_relaxed);
    state_.call.store(number, std::memory_order_release);
}

RequestWatch::Mark::~Mark()
{
    state_.call.store(0, std::memory_order_release);
}

RequestWatch::RequestWatch(std::chrono::milliseconds interval, bool remote, QuestionMaker question)
    : interval_(interval), remote_(remote), state_(std::make_shared<State>(remote, std::move(question)))
{
}

void RequestWatch::setAttachmentId(long long id)
{
    state_->attachmentId.store(id, std::memory_order_relaxed);
}

long long RequestWatch::attachmentId() const
{
    return state_->attachmentId.load(std::memory_order_relaxed);
}

bool RequestWatch::abandoned() const
{
    return state_->abandoned.load(std::memory_order_acquire);
}

RequestWatch::Abandon RequestWatch::abandon() const
{
    std::lock_guard lock(state_->mutex);
    return state_->abandon;
}

bool RequestWatch::waitOutside(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                               std::chrono::milliseconds bound, const std::function<bool()>& ready)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    const auto waitFor = [&](std::chrono::milliseconds most) {
        if (bound.count() <= 0) {
            wake.wait_for(lock, most, ready);
        } else {
            const auto left = until - std::chrono::steady_clock::now();
            wake.wait_for(lock, std::min<std::chrono::steady_clock::duration>(most, left), ready);
        }
        return ready();
    };
    const auto passed = [&] { return bound.count() > 0 && std::chrono::steady_clock::now() >= until; };
    const bool onHookThread = waitingHook.load() != nullptr && std::this_thread::get_id() == hookThread.load();
    if (!onHookThread) {
        if (bound.count() <= 0) {
            wake.wait(lock, ready);
            return true;
        }
        return wake.wait_until(lock, until, ready);
    }
    waiters.fetch_add(1);
    const long long outer = outsideSince.exchange(now());
    bool done = waitFor(kMoment);
    bool hooked = false;
    while (!done && !passed()) {
        lock.unlock();
        if (const WaitingHook hook = waitingHook.load()) {
            hook();
            hooked = true;
        }
        lock.lock();
        done = waitFor(kHookPeriod);
    }
    outsideSince.store(outer);
    waiters.fetch_sub(1);
    if (hooked && waiters.load() == 0) {
        if (const WaitingHook ended = waitEndedHook.load()) {
            lock.unlock();
            ended();
            lock.lock();
        }
    }
    return done;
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

void RequestWatch::watch(Firebird::IAttachment* attachment, Cut cut)
{
    stop();
    if (!attachment)
        return;
    State& state = *state_;
    std::lock_guard lock(state.mutex);
    // Held until the watch has stopped: a cancel must not meet an
    // interface its owner has just let go.
    state.attachment = attachment;
    state.attachment->addRef();
    state.cut = std::move(cut);
    state.stopping = false;
    state.finished = false;
    if (remote_ && interval_.count() > 0)
        thread_ = std::thread([state = state_, interval = interval_] { watchRequests(state, interval); });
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
    const std::shared_ptr<State> state = state_;
    std::unique_lock lock(state->mutex);
    state->stopping = true;
    state->wake.notify_all();
    if (thread_.joinable()) {
        // A question under way may wait for its own connect timeout: its
        // thread is left to end it, and ends nothing after this.
        const bool finished = state->finishedWake.wait_for(lock, kStopBound, [&state] { return state->finished; });
        if (finished) {
            lock.unlock();
            thread_.join();
        } else {
            // What it keeps is its own now; a later watch starts afresh,
            // with what is known of the attachment (the pin is copied under
            // the lock, as the thread keeps it).
            auto fresh = std::make_shared<State>(remote_, state->makeQuestion);
            fresh->attachmentId.store(state->attachmentId.load());
            fresh->ending.store(state->ending.load());
            fresh->pin = state->pin;
            lock.unlock();
            thread_.detach();
            state_ = std::move(fresh);
        }
        lock.lock();
    }
    if (state->attachment)
        state->attachment->release();
    state->attachment = nullptr;
    state->cut = {};
}

long long RequestWatch::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

RequestWatch::Progress RequestWatch::progress() const
{
    const State& state = *state_;
    if (state.call.load(std::memory_order_acquire) == 0)
        return {};
    const long long started = state.started.load(std::memory_order_relaxed);
    Progress p;
    p.waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(now() - started));
    p.serverWorking = state.serverSaidWorking.load(std::memory_order_relaxed);
    return p;
}

void RequestWatch::cancelRequest()
{
    State& state = *state_;
    std::lock_guard lock(state.mutex);
    if (state.attachment && state.call.load(std::memory_order_acquire) != 0 && !abandoned())
        cancel(state.attachment, fb_cancel_raise);
}

RequestWatch::Ending::Ending(RequestWatch* watch) : watch_(watch)
{
    if (watch_)
        watch_->state_->ending.store(true, std::memory_order_relaxed);
}

RequestWatch::Ending::~Ending()
{
    if (watch_)
        watch_->state_->ending.store(false, std::memory_order_relaxed);
}

namespace {
// Whether the server says the attachment still works on the request, and
// why not when it does not (the question's state is the watch's thread's
// alone).
template <typename State, typename Pin>
bool serverWorking(State& state, Pin& pin, std::string& lastCounters, RequestWatch::Abandon& why)
{
    using GivenUp = RequestWatch::GivenUp;
    if (!state.makeQuestion) {
        why.why = GivenUp::NotAsked; // the clock alone watches this attachment
        return false;
    }
    try {
        if (!state.question)
            state.question = state.makeQuestion();
        const RequestWatch::Sight sight = state.question->look(pin.id, pin.since);
        why.why = GivenUp::Idle;
        if (sight.found && pin.since.empty())
            pin.since = sight.since;
        if (!sight.found)
            return false;
        // A request between statements (a trigger's, a fetch) moves its
        // transaction's counters; a commit writing its pages moves only the
        // database's.
        const std::string counters =
            sight.counters + (state.ending.load(std::memory_order_relaxed) ? "/" + sight.databaseWrites : std::string());
        const bool moved = !lastCounters.empty() && counters != lastCounters;
        lastCounters = counters;
        return sight.active || moved;
    } catch (const DatabaseError& e) {
        // A server that answers with a refusal was reached: it could not
        // be asked. Out of reach within the connect timeout, or the
        // question's own link lost: it did not answer either. A new
        // connection is made should another question come.
        state.question.reset();
        why.why = e.connectionLost() ? GivenUp::OutOfReach : GivenUp::Refused;
        if (why.why == GivenUp::Refused)
            why.refusal = e.message().toStdString();
        return false;
    } catch (...) {
        state.question.reset();
        why.why = GivenUp::OutOfReach;
        return false;
    }
}
} // namespace

void RequestWatch::watchRequests(const std::shared_ptr<State>& shared, std::chrono::milliseconds every)
{
    State& state = *shared;
    // A quarter of the interval, at most a quarter of a second: the server
    // is asked between the interval and a little past it.
    const auto period = std::clamp<std::chrono::milliseconds>(every / 4, std::chrono::milliseconds(10),
                                                              std::chrono::milliseconds(250));
    const long long interval = std::chrono::duration_cast<std::chrono::nanoseconds>(every).count();
    long long watched = 0;  // the call the questions are about
    long long began = 0;    // when it began
    long long nextAsk = 0;  // when to ask about it
    std::string counters;   // what the last question found of it
    std::unique_lock lock(state.mutex);
    while (!state.wake.wait_for(lock, period, [&state] { return state.stopping; })) {
        const long long call = state.call.load(std::memory_order_acquire);
        if (call == 0)
            continue;
        if (call != watched) {
            watched = call;
            began = state.started.load(std::memory_order_relaxed);
            nextAsk = began + interval;
            counters.clear();
        }
        if (now() < nextAsk)
            continue;
        // The pin is read and kept under the lock: a watch that stop() leaves
        // behind hands it on to the next.
        const long long id = state.attachmentId.load(std::memory_order_relaxed);
        if (id != state.pin.id)
            state.pin = {id, {}};
        auto pin = state.pin;
        lock.unlock();
        Abandon why;
        const bool working = serverWorking(state, pin, counters, why);
        lock.lock();
        if (state.pin.id == pin.id && state.pin.since.empty())
            state.pin.since = pin.since;
        if (state.stopping)
            break;
        if (state.call.load(std::memory_order_acquire) != watched)
            continue; // answered while the server was asked
        if (working) {
            state.serverSaidWorking.store(true, std::memory_order_relaxed);
            nextAsk = now() + interval;
            continue;
        }
        // Given up only while the very call asked about is still under
        // way: one answered just now keeps its answer, and the next call
        // is never taken for it.
        long long expected = watched;
        if (!state.call.compare_exchange_strong(expected, watched | kClaimed, std::memory_order_acq_rel))
            continue;
        why.waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(now() - began));
        state.abandon = why;
        state.abandoned.store(true, std::memory_order_release);
        // The link's sockets are shut down, not closed: the blocked call
        // wakes on its own socket and fails as a lost connection, and the
        // descriptors go with the detach, when nothing waits on them. The
        // client's own abort closes the descriptor under the blocked call,
        // and its number may be taken at once by another, on which the call
        // would then wait for ever; it is left for a link whose sockets are
        // not known. The server learns of the end when its own side of the
        // link gives up.
        if (!state.cut || state.cut() == 0)
            cancel(state.attachment, fb_cancel_abort);
        break;
    }
    lock.unlock();
    // The question's connection goes with the watch.
    state.question.reset();
    lock.lock();
    state.finished = true;
    state.finishedWake.notify_all();
}
