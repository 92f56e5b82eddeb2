#include "Watchdog.h"

#include "DatabaseError.h"
#include "FbClient.h"

#include <firebird/Interface.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace {
// Set in a call's mark once the watchdog has given the call up.
constexpr long long kClaimed = 1LL << 62;

void cancel(Firebird::IAttachment* attachment, int option)
{
    Firebird::CheckStatusWrapper status(FbClient::master()->getStatus());
    attachment->cancelOperation(&status, option);
    status.dispose();
}
} // namespace

struct Watchdog::State {
    State(bool throughLink, QuestionMaker maker) : remote(throughLink), makeQuestion(std::move(maker)) {}

    const bool remote;
    const QuestionMaker makeQuestion;
    std::unique_ptr<Question> question; // the watchdog's thread's alone
    std::atomic<long long> attachmentId{0};
    std::atomic<bool> ending{false};
    // The calls' numbers so far, and the call under way: its number (with
    // kClaimed once the watchdog gives it up), 0 for none; when it began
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

Watchdog::Mark::Mark(Watchdog& watchdog) noexcept : state_(*watchdog.state_)
{
    const long long number = state_.numbered.fetch_add(1, std::memory_order_relaxed) + 1;
    state_.serverSaidWorking.store(false, std::memory_order_relaxed);
    // An embedded request is never timed: it is only marked as under way
    // (for a cancel), with no clock read.
    state_.started.store(state_.remote ? steadyNanoseconds() : 1, std::memory_order_relaxed);
    state_.call.store(number, std::memory_order_release);
}

Watchdog::Mark::~Mark()
{
    state_.call.store(0, std::memory_order_release);
}

Watchdog::Watchdog(std::chrono::milliseconds interval, bool remote, QuestionMaker question)
    : interval_(interval), remote_(remote), state_(std::make_shared<State>(remote, std::move(question)))
{
}

void Watchdog::setAttachmentId(long long id)
{
    state_->attachmentId.store(id, std::memory_order_relaxed);
}

long long Watchdog::attachmentId() const
{
    return state_->attachmentId.load(std::memory_order_relaxed);
}

bool Watchdog::abandoned() const
{
    return state_->abandoned.load(std::memory_order_acquire);
}

Watchdog::Abandon Watchdog::abandon() const
{
    std::lock_guard lock(state_->mutex);
    return state_->abandon;
}

Watchdog::~Watchdog()
{
    stop();
}

void Watchdog::watch(Firebird::IAttachment* attachment, Cut cut)
{
    stop();
    if (!attachment)
        return;
    State& state = *state_;
    std::lock_guard lock(state.mutex);
    // Held until the watchdog has stopped: a cancel must not meet an
    // interface its owner has just let go.
    state.attachment = attachment;
    state.attachment->addRef();
    state.cut = std::move(cut);
    state.stopping = false;
    state.finished = false;
    if (remote_ && interval_.count() > 0)
        thread_ = std::thread([state = state_, interval = interval_] { watchRequests(state, interval); });
}

void Watchdog::stop()
{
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
            // What it keeps is its own now; a later watch() starts afresh,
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

Watchdog::Progress Watchdog::progress() const
{
    const State& state = *state_;
    if (state.call.load(std::memory_order_acquire) == 0)
        return {};
    const long long started = state.started.load(std::memory_order_relaxed);
    Progress p;
    p.waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(steadyNanoseconds() - started));
    p.serverWorking = state.serverSaidWorking.load(std::memory_order_relaxed);
    return p;
}

void Watchdog::cancelRequest()
{
    State& state = *state_;
    std::lock_guard lock(state.mutex);
    if (state.attachment && state.call.load(std::memory_order_acquire) != 0 && !abandoned())
        cancel(state.attachment, fb_cancel_raise);
}

Watchdog::Ending::Ending(Watchdog* watchdog) : watchdog_(watchdog)
{
    if (watchdog_)
        watchdog_->state_->ending.store(true, std::memory_order_relaxed);
}

Watchdog::Ending::~Ending()
{
    if (watchdog_)
        watchdog_->state_->ending.store(false, std::memory_order_relaxed);
}

namespace {
// Whether the server says the attachment still works on the request, and
// why not when it does not (the question's state is the watchdog's thread's
// alone).
template <typename State, typename Pin>
bool serverWorking(State& state, Pin& pin, std::string& lastCounters, Watchdog::Abandon& why)
{
    using GivenUp = Watchdog::GivenUp;
    if (!state.makeQuestion) {
        why.why = GivenUp::NotAsked; // the clock alone watches this attachment
        return false;
    }
    try {
        if (!state.question)
            state.question = state.makeQuestion();
        const Watchdog::Sight sight = state.question->look(pin.id, pin.since);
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

void Watchdog::watchRequests(const std::shared_ptr<State>& shared, std::chrono::milliseconds every)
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
        if (steadyNanoseconds() < nextAsk)
            continue;
        // The pin is read and kept under the lock: a thread that stop() leaves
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
            nextAsk = steadyNanoseconds() + interval;
            continue;
        }
        // Given up only while the very call asked about is still under
        // way: one answered just now keeps its answer, and the next call
        // is never taken for it.
        long long expected = watched;
        if (!state.call.compare_exchange_strong(expected, watched | kClaimed, std::memory_order_acq_rel))
            continue;
        why.waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(steadyNanoseconds() - began));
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
    // The question's connection goes with the watchdog.
    state.question.reset();
    lock.lock();
    state.finished = true;
    state.finishedWake.notify_all();
}
