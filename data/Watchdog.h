#pragma once

#include "CallUnderWay.h"
#include "FbForward.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// Watches the requests of one attachment. A link that goes silent (a Wi-Fi
// drop, a firewall that forgot the connection) sends no error: the client
// library would wait for the answer with no end. A busy server sends none
// either, and a request may rightly take long (a ledger trigger, a lock
// wait). So the clock alone decides nothing: once a request on a remote
// attachment has had no answer for the interval, the watchdog's thread
// asks the server, through a connection of its own (the question), whether
// the watched attachment is still working. Working: it waits on and asks
// again each interval. Idle, gone, or the server out of reach: the link is
// dead, and the watchdog gives it up from the client's side: it shuts the
// link's sockets down (the cut its owner gives it), and the blocked call
// wakes on that very socket and returns with a network error; every later
// call on it fails the same way, so the caller meets a lost connection.
// Nothing is closed under the blocked call: the descriptors go with the
// detach or the release, on the thread that makes the calls.
//
// An embedded attachment has no link: its requests are waited for, never
// given up, and no thread is started for it. The question's own attachment
// is watched by the clock (no question of its own): a request of it that
// goes unanswered for the interval is given up.
//
// Each call that may go to the server carries a mark of its own (Mark), a
// number no other call shares, for as long as it runs: the watchdog gives a
// link up only while the very call it asked about is still under way, and
// a call that only reads what the client already holds (metadata) is never
// marked. A mark costs four atomic operations and, on a remote link, a
// clock read: no lock and no system call, as the thread looks at it on a
// short period.
class Watchdog : public CallUnderWay {
public:
    using Progress = WaitProgress;

    // What the question finds of the watched attachment.
    struct Sight {
        bool found = false;  // no row: the attachment is gone (or not known)
        bool active = false; // it runs a request: a statement, or a commit's trigger
        std::string counters; // its own transactions' I/O and record counters, as text
        std::string databaseWrites; // the database's page writes, as text
        std::string since; // when it began (MON$TIMESTAMP), as text
    };
    // Asks the server about an attachment, on the watchdog's thread; throws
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
    explicit Watchdog(std::chrono::milliseconds interval, bool remote = false, QuestionMaker question = {});
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Gives the watched link up from the client's side, from the watchdog's
    // thread; how many sockets it shut down (none: the client library's
    // abort does it instead).
    using Cut = std::function<int()>;
    // Starts watching the attachment's requests. The watchdog must be
    // stopped (stop(), or the destructor) before the attachment or what the
    // cut uses is let go.
    void watch(Firebird::IAttachment* attachment, Cut cut = {});
    // Stops the thread; no request is ended after it returns. A question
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
        explicit Ending(Watchdog* watchdog);
        ~Ending();
        Ending(const Ending&) = delete;
        Ending& operator=(const Ending&) = delete;

    private:
        Watchdog* watchdog_;
    };

    // How the request under way fares: how long it has waited, and whether
    // the server, asked, said the attachment is still working on it.
    Progress progress() const override;
    // Asks the server to cancel the request under way (fb_cancel_raise):
    // the call fails with the server's "operation was cancelled", and the
    // attachment stays usable. Nothing when no request is under way. Safe
    // from any thread while the watchdog lives and is not being stopped
    // (stop() may hand its state to a fresh one).
    void cancelRequest() override;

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

private:
    struct State;

public:
    // Marks the call that runs while it lives.
    class Mark {
    public:
        explicit Mark(Watchdog& watchdog) noexcept;
        ~Mark();
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;

    private:
        State& state_;
    };

private:
    static void watchRequests(const std::shared_ptr<State>& state, std::chrono::milliseconds interval);

    const std::chrono::milliseconds interval_;
    const bool remote_;
    // What the watchdog's thread shares with the watchdog: a thread left to
    // finish a question alone keeps it.
    std::shared_ptr<State> state_;
    std::thread thread_;
};
