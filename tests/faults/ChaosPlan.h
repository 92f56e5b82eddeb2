#pragma once

#include <QDate>
#include <QString>

#include <vector>

// The choices of a chaos run, every one drawn from its seed: when each fault
// comes, what it is and whom it hits, and what each operator does in each of
// its rounds. Two runs with the same seed make the same choices; only the
// timing of the processes, and so what the faults meet, differs.
class ChaosPlan {
public:
    enum class Kind {
        Kill,    // an operator's program killed (SIGKILL)
        Cut,     // a machine's link cut
        Silence, // a machine's link silent, then ended
        Restart, // the server stopped, started again a few seconds later
        Pause,   // an operator's program stopped (SIGSTOP), continued (SIGCONT) a while later
        // A machine dead: its link silent, its programs killed, none started
        // there again until every save it was making is past its deadline.
        DeadMachine,
        SlowServer, // the ledger's update slow on the server for a while
        // An operator's window closed from its title bar (the window
        // manager's close request) during a save.
        Close,
        // An operator's session ended (SIGTERM to its program) during a save.
        SessionEnd,
    };
    static const std::vector<Kind>& allKinds();
    static QString kindName(Kind kind);
    // A kind that may be armed at the next F2 rather than made at once.
    static bool armable(Kind kind);
    // A kind that only comes during a save, armed at the next F2.
    static bool onlyInSave(Kind kind) { return kind == Kind::Close || kind == Kind::SessionEnd; }
    // A kind that hits one operator's program rather than a machine.
    static bool hitsAProgram(Kind kind)
    {
        return kind == Kind::Kill || kind == Kind::Pause || kind == Kind::Close || kind == Kind::SessionEnd;
    }

    struct Shape {
        int machines = 3;
        int operatorsPerMachine = 2;
        int invoices = 40;    // FL 1 .. FL invoices
        int hotInvoices = 6;  // FL 1 .. FL hot, picked half the time: contention
        int salespersons = 5; // codes 1 .. salespersons
        int seconds = 300;    // of chaos; faults come from 3 s to 3 s before its end
    };

    struct Fault {
        qint64 atMs = 0; // from the chaos's start
        Kind kind = Kind::Kill;
        int machine = 0;       // the machine hit (a program's: the operator's)
        int operatorIndex = 0; // a kill's, a pause's, a close's, a session end's
        // Armed at the next F2 on the machine (the operator's, for a kill)
        // rather than made at once.
        bool inSave = false;
        int roundTrips = 0; // in a save: how many round trips after F2 it bites
        // How long the link stays silent or the program stopped (2-15 s, or
        // 20-70 s), the server stays down (2-6 s), the server is slow (5-30
        // s); a dead machine stays down until its saves' deadlines have
        // passed, whatever this says.
        int lengthMs = 0;
        bool operator==(const Fault&) const = default;
    };

    // One operator's job: connect, look up, change, F2.
    struct Round {
        int invoice = 0;
        QDate due;
        int salesperson = 0;
        int restMs = 0;    // before the program starts
        int editingMs = 0; // between the lookup and F2
    };

    ChaosPlan(quint64 seed, const Shape& shape);

    quint64 seed() const { return seed_; }
    const Shape& shape() const { return shape_; }
    int operators() const { return shape_.machines * shape_.operatorsPerMachine; }
    int machineOf(int operatorIndex) const { return operatorIndex / shape_.operatorsPerMachine; }
    const std::vector<Fault>& faults() const { return faults_; }
    // "12.3 s: kill, operator 2 (machine 1), at its next F2 + 3 round trips"
    QString describe(const Fault& fault) const;
    // Whether the plan has each kind, made at once (but a kind that only
    // comes in a save) and, for a kind that may be, armed at an F2.
    bool coversEveryKind() const;
    // The same for the same seed, operator and round, whatever came before.
    Round round(int operatorIndex, int round) const;

    // Rounds an operator may make: each has a due date of its own.
    static constexpr int kMaxRounds = 4000;
    // The due date only that operator's round saves.
    static QDate dueOf(int operatorIndex, int round);
    // Whose round a due date is; false for a date no round saves.
    static bool saveOf(const QDate& due, int& operatorIndex, int& round);

private:
    quint64 seed_;
    Shape shape_;
    std::vector<Fault> faults_;
};
