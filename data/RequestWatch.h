#pragma once

#include "FbForward.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

// Watches the requests of one attachment. A link that goes silent (a Wi-Fi
// drop, a firewall that forgot the connection) sends no error: the client
// library would wait for the answer with no end. A busy server sends none
// either, and a request may rightly take long (a ledger trigger, a lock
// wait). So the clock alone decides nothing: once a request on a remote
// attachment has had no answer for the interval, the watch's thread asks
// the server, through a connection of its own (the question), whether the
// watched attachment is still working. Working: it waits on and asks again
// each interval. Idle, gone, or the server out of reach: the link is dead,
// and the watch gives it up from the client's side: it shuts the link's
// sockets down (the cut its owner gives it), and the blocked call wakes on
// that very socket and returns with a network error; every later call on
// it fails the same way, so the caller meets a lost connection. Nothing is
// closed under the blocked call: the descriptors go with the detach or the
// release, on the thread that makes the calls.
//
// An embedded attachment has no link: its requests are waited for, never
// given up, and no thread is started for it. The question's own attachment
// is watched by the clock (no question of its own): a request of it that
// goes unanswered for the interval is given up.
//
// Each call that may go to the server (run) carries a mark of its own, a
// number no other call shares, for as long as it runs: the watch gives a
// link up only while the very call it asked about is still under way, and
// a call that only reads what the client already holds (metadata) is never
// marked. A mark costs four atomic operations and, on a remote link, a
// clock read: no lock and no system call, as the thread looks at it on a
// short period.
//
// The window must not stop painting while a call waits on a remote link.
// With a waiting hook set (the application sets one that handles every
// event but the operator's input and socket notifiers), every call on a
// remote attachment made on the hook's thread runs on the watch's calling
// thread, one at a time and in order, while the caller waits and, once it
// has waited a moment, runs the hook until the answer comes. For a short
// while each side waits for the other without sleeping (yielding the
// processor), so a fast answer costs no wake-up; a caller that writes
// (Writes) sleeps at once. Elsewhere, and on embedded attachments, calls
// run where they are made.
class RequestWatch {
public:
    using WaitingHook = void (*)();
    // The thread that sets the hook is the one whose calls keep painting.
    // waitEnded runs on that thread once a wait in which the hook ran is
    // over, before the caller goes on.
    static void setWaitingHook(WaitingHook hook, WaitingHook waitEnded = nullptr);
    // A caller is waiting for a call: what the hook lets run must not start
    // work of its own on the database meanwhile.
    static bool waiting();

    // How the request under way fares: how long it has waited, and whether
    // the server, asked, said the attachment is still working on it.
    struct Progress {
        std::chrono::milliseconds waited{0};
        bool serverWorking = false;
        bool mayCancel = false; // a MayCancel scope lives: the operator may give it up
    };
    // While one lives, the request the hook's thread waits on may be given
    // up (cancelWaitingRequest); outside every one, no cancel is sent. The
    // save holds one around its unit of work only: the trigger's switches
    // and the commit are always waited for.
    class MayCancel {
    public:
        MayCancel();
        ~MayCancel();
        MayCancel(const MayCancel&) = delete;
        MayCancel& operator=(const MayCancel&) = delete;
    };
    // While one lives, the hook's thread's calls write: a save's statements
    // and commits, each waiting for the server's disk (a millisecond or
    // more). A handed-over call then sleeps at once: a spin would not see
    // the answer, and would take the processor from the server.
    class Writes {
    public:
        Writes();
        ~Writes();
        Writes(const Writes&) = delete;
        Writes& operator=(const Writes&) = delete;
    };
    Progress progress() const;
    // Asks the server to cancel the request under way (fb_cancel_raise):
    // the call fails with the server's "operation was cancelled", and the
    // attachment stays usable. Nothing when no request is under way. Safe
    // from any thread while the watch lives and is not being stopped (stop()
    // may hand the watch's state to a fresh one).
    void cancelRequest();
    // The same for the request the hook's thread waits on now, if any, and
    // only inside a MayCancel scope. Call them on that thread (from what the
    // hook runs).
    static void cancelWaitingRequest();
    static Progress waitingProgress();

    // What the question finds of the watched attachment.
    struct Sight {
        bool found = false;  // no row: the attachment is gone (or not known)
        bool active = false; // it runs a request: a statement, or a commit's trigger
        std::string counters; // its own transactions' I/O and record counters, as text
        std::string databaseWrites; // the database's page writes, as text
        std::string since; // when it began (MON$TIMESTAMP), as text
    };
    // Asks the server about an attachment, on the watch's thread; throws
    // (anything) when the server cannot be reached.
    class Question {
    public:
        virtual ~Question() = default;
        // The attachment of that id that began at since (empty: not seen
        // yet); attachmentId 0 (not known): nothing is found.
        virtual Sight look(long long attachmentId, const std::string& since) = 0;
    };
    // Makes the question's connection, when first needed.
    using QuestionMaker = std::function<std::unique_ptr<Question>()>;

    // interval zero or below: requests wait as long as the client library
    // lets them, and no thread is started. remote: the attachment goes
    // through a network link. Without a question maker a remote request is
    // given up once it has waited the interval.
    explicit RequestWatch(std::chrono::milliseconds interval, bool remote = false, QuestionMaker question = {});
    ~RequestWatch();
    RequestWatch(const RequestWatch&) = delete;
    RequestWatch& operator=(const RequestWatch&) = delete;

    // Gives the watched link up from the client's side, from the watch's
    // thread; how many sockets it shut down (none: the client library's
    // abort does it instead).
    using Cut = std::function<int()>;
    // Starts watching the attachment's requests. The watch must be stopped
    // (stop(), or the destructor) before the attachment or what the cut
    // uses is let go.
    void watch(Firebird::IAttachment* attachment, Cut cut = {});
    // Stops the threads; no request is ended after it returns. A question
    // under way is not waited for past a short bound (kStopBound): its
    // thread then finishes it alone and closes the question's connection.
    void stop();
    static constexpr std::chrono::milliseconds kStopBound{250};
    // The watched attachment's id on the server (current_connection), as
    // soon as it is known: the question looks at it alone, and finds
    // nothing while it is not known.
    void setAttachmentId(long long id);
    long long attachmentId() const;
    // While one lives, the request under way ends a transaction (a commit
    // or a rollback): the server writes its pages with nothing of the
    // attachment or the transaction moving in the monitoring tables, and
    // only the database's page writes tell that it works.
    class Ending {
    public:
        explicit Ending(RequestWatch* watch);
        ~Ending();
        Ending(const Ending&) = delete;
        Ending& operator=(const Ending&) = delete;

    private:
        RequestWatch* watch_;
    };

    // Runs one call of the client library on the attachment: on the calls'
    // thread when it waits on a link and the window must go on painting,
    // here otherwise. The call is marked while it runs. What the call
    // raises is raised here.
    //
    // While a call of this attachment waits for its answer, every other call
    // on it is refused with CallWhileWaiting before anything is sent: a
    // handler the hook let run must not reach the database in the middle
    // of another call, nor end the attachment under it.
    template <typename Call>
    void run(Call&& call)
    {
        refuseWhileWaiting();
        auto marked = [this, &call] {
            const Mark mark(*this);
            call();
        };
        if (!offloads()) {
            marked();
            return;
        }
        runElsewhere([](void* c) { (*static_cast<decltype(marked)*>(c))(); }, &marked);
    }

    // Raises CallWhileWaiting while a call of this attachment waits for its
    // answer; for what ends the attachment (a detach, a reconnection).
    void refuseWhileWaiting() const;
    // The calls refused so far, in this process: a test fails on any.
    static int refusedCalls();

    // Why the link was given up.
    enum class GivenUp {
        No,
        Idle,       // the server said the attachment was idle, or gone
        OutOfReach, // the server did not answer the question either
        NotAsked,   // the clock alone watches this attachment
        Refused,    // the server refused the question (a login refused, too many connections)
    };
    struct Abandon {
        GivenUp why = GivenUp::No;
        std::chrono::milliseconds waited{0}; // by the call given up, until then
        std::string refusal;                 // Refused: the server's words, UTF-8
    };
    // The attachment was ended because a request went unanswered.
    bool abandoned() const;
    Abandon abandon() const;
    // How long a request waits before the server is asked about it.
    std::chrono::milliseconds interval() const { return interval_; }

    // Waits for ready(), checked under the lock whenever wake is notified,
    // at most bound (zero or below: no bound), as a caller waits for a
    // handed-over call: on the hook's thread, once it has waited a moment,
    // it runs the hook until then; waiting() holds meanwhile and
    // waitingProgress() tells how long it has waited. For waits on another
    // thread's call with no watch of its own yet (the attach). False when
    // the bound passed first.
    static bool waitOutside(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                            std::chrono::milliseconds bound, const std::function<bool()>& ready);

private:
    struct State;
    // Marks the call that runs while it lives.
    class Mark {
    public:
        explicit Mark(RequestWatch& watch) noexcept;
        ~Mark();
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;

    private:
        State& state_;
    };
    struct Job {
        void (*call)(void*);
        void* context;
        std::exception_ptr error;
        std::atomic<bool> done{false};
    };
    bool offloads() const;
    void runElsewhere(void (*call)(void*), void* context);
    void serveCalls();
    // Yields the processor until ready() or a short while has passed.
    template <typename Ready>
    static bool spinUntil(Ready ready, std::chrono::microseconds spin);
    static void watchRequests(const std::shared_ptr<State>& state, std::chrono::milliseconds interval);
    static long long now();

    const std::chrono::milliseconds interval_;
    const bool remote_;
    // What the watch's thread shares with the watch: a thread left to
    // finish a question alone keeps it.
    std::shared_ptr<State> state_;
    std::thread thread_;

    // The calls' thread, started with the first call it takes, and its
    // queue (callers may nest: the hook may run a handler that calls).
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
