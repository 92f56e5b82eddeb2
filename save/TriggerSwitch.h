#pragma once

#include <QByteArray>
#include <QString>

class QDateTime;

#include <memory>

class SqlConnection;
class SqlQuery;

// The switches of the company's trigger FACTURAS_AU around a save's write,
// and how the saves of every operator, on every machine, agree on who
// switches it on again. A save is named by its machine and its debt
// ("MACHINE/DEBT"), which no other save shares.
//
// Invariants:
// - A save's S1 puts up its announcement (the session variable
//   MODFACTURA_GRABANDO = "MACHINE/DEBT|vence DEADLINE") before it switches
//   the trigger off, in one statement. DEADLINE, by the server's clock, is
//   S1's own lock wait and the longest a live save leaves its attachment
//   idle between two of its requests before its own watch gives the link
//   up: the request interval and the question (deadlineSeconds).
// - A save past its deadline is dead only when its attachment is idle at
//   two looks a moment apart: no request running at either, its counters
//   unmoved between them. One the server works on, or that makes any
//   request meanwhile, is alive. One taken for dead that was not (stopped
//   between two requests, or in its commit) loses nothing: ending its
//   attachment rolls back what it has not committed, and its requests
//   fail from then on (docs/notes/trigger-switches.md says why).
// - Only a login that sees the other attachments' session variables
//   switches the trigger (SYSDBA, the database's owner, an administrator):
//   S1 and S3 both refuse any other, and send nothing to the trigger.
// - An announcement is a save's only when it has exactly that form and the
//   attachment that holds it belongs to such a login. Any other value under
//   that name (any login can set one) is ignored: never waited for, never
//   ended.
// - An announcement past its deadline is a dead save's: its program or its
//   machine died, and the server still holds its attachment. A dead save
//   never switches the trigger on again: someone else must.
// - Every S3 (a save's own, a debt's payment, the one at the program's end)
//   ends the attachments that carry its own save's announcement (given up
//   by this program on a silent link) and every dead save's, then switches
//   the trigger on unless the announcement of a live save of someone else
//   is still up: that save's S3 will. The last live save to finish
//   switches it on. S3 never leaves inactive a trigger it found active.
// - S3 takes the trigger's row before it reads the trigger's state and
//   looks at the announcements, and lets its own announcement go first, so
//   that two saves finishing together cannot each leave the switch to the
//   other, and an S1 sent meanwhile waits.
// - Every connection looks (inspect): a trigger found inactive with only
//   dead saves' announcements up was left off by this program, and is
//   switched on (switchOn with no save of its own). A trigger found
//   inactive with no announcement at all is left as it is: someone else
//   switched it off on purpose.
class TriggerSwitch {
public:
    // As sent, each in one round trip. S1 and S3 run in the connection's
    // auto-commit transaction; inspect in its read transaction.
    static const QByteArray kSwitchOff;
    static const QByteArray kSwitchOn;
    static const QByteArray kForget;
    static const QByteArray kInspect;

    // A save's announcement, the value of MODFACTURA_GRABANDO: the save's
    // name, "|vence ", and its deadline as the server writes a timestamp
    // ("MACHINE/DEBT|vence 2026-01-31 10:15:00.0000"). The program's
    // earlier versions make and read the very same form. Made and read by
    // these alone, the statements above and the tests alike:
    // - announcementOf: the SQL expression of the announcement of the save
    //   SAVE due at DEADLINE, both SQL expressions (S1's: its input and
    //   the server's clock);
    // - announcement: the same value made here, for a deadline known
    //   beforehand;
    // - saveOf, deadlineOf: the SQL expression of the save's name, or of
    //   its deadline as text, of the SQL expression VALUE; null unless
    //   VALUE has exactly that form.
    // The expressions given are the program's own SQL (a variable, a
    // column, a parameter's marker), never outside text.
    static QByteArray announcementOf(const QByteArray& save, const QByteArray& deadline);
    static QString announcement(const QString& save, const QDateTime& deadline);
    static QByteArray saveOf(const QByteArray& value);
    static QByteArray deadlineOf(const QByteArray& value);

    // What a connection found: the database as the server names it (its
    // file and creation date), and whether dead saves left the trigger off.
    struct Found {
        QString database;
        bool leftOffByDeadSaves = false;
        bool triggerInactive = false;
        bool maySwitch = false; // this login may run S1 and S3
    };

    // How an S3 ended.
    enum class State {
        SwitchedOn,    // it switched the trigger on
        LeftToAnother, // a live save of someone else will
        NotAllowed,    // the login may not switch the trigger: nothing was done
        NotRun,        // refused, or not sent: the trigger is as it was
        Unknown,       // sent, its answer lost: it may have run
    };
    struct Result {
        State state = State::NotRun;
        bool foundInactive = false; // known only when it ran
        QString reason;             // why it did not run, or may not have
        bool ran() const { return state == State::SwitchedOn || state == State::LeftToAnother; }
    };

    explicit TriggerSwitch(SqlConnection& connection);
    ~TriggerSwitch();
    TriggerSwitch(const TriggerSwitch&) = delete;
    TriggerSwitch& operator=(const TriggerSwitch&) = delete;

    // Seconds from a save's S1 to its deadline, by the connection's request
    // interval, lock and connect timeouts (30 at the defaults); the same
    // from those settings, in seconds, for whoever must know when another
    // machine's save may be dead.
    int deadlineSeconds() const;
    static int deadlineSeconds(int requestTimeoutSeconds, int lockTimeoutSeconds, int connectTimeoutSeconds);

    Found inspect();
    // S1 for that save: false when the user may not switch the trigger.
    // Raises when the server refused it or its answer was lost; the
    // announcement may be up then.
    bool switchOff(const QString& save);
    // S3 for that save (empty: for no save of this program's), again on a
    // new connection with the same parameters when the attachment was lost.
    // Never raises.
    Result switchOn(const QString& save);

private:
    void forget();

    SqlConnection& connection_;
    std::unique_ptr<SqlQuery> switches_;
};
