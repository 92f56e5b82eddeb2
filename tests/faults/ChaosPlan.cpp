/*
 * Draws every fault of a run in the constructor, and any operator's round on demand, from one
 * seed. The faults share one generator read in a fixed order, so adding, dropping or moving a draw
 * changes the faults after it. A round gets a generator of its own and so does not depend on which
 * rounds were asked for before. Due dates double as identity: dueOf packs operator and round into
 * a date, and saveOf unpacks it.
 */
#include "ChaosPlan.h"

#include <algorithm>
#include <random>

namespace {

const QDate kFirstDue(2030, 1, 1);

// A seed of its own for each use of the run's seed, so that one draw does
// not move another.
quint64 mix(quint64 x)
{
    // Each step can be undone (an odd multiplier, a shifted copy xored in), so two different
    // inputs never give the same result; the unsigned overflow simply wraps.
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

int between(std::mt19937_64& random, int low, int high)
{
    // Both ends can be drawn, and low must not exceed high. The standard leaves the distribution's
    // algorithm to the library, so a seed replays exactly only with the same one.
    return std::uniform_int_distribution<int>(low, high)(random);
}

} // namespace

const std::vector<ChaosPlan::Kind>& ChaosPlan::allKinds()
{
    // A new kind must be listed here too: coversEveryKind checks only the kinds in this list.
    static const std::vector<Kind> kinds{Kind::Kill,       Kind::Cut,   Kind::Silence,   Kind::Restart,
                                         Kind::Pause,      Kind::DeadMachine, Kind::SlowServer, Kind::Close,
                                         Kind::SessionEnd};
    return kinds;
}

bool ChaosPlan::armable(Kind kind)
{
    return kind != Kind::Restart && kind != Kind::SlowServer;
}

QString ChaosPlan::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Kill:
        return QStringLiteral("kill");
    case Kind::Cut:
        return QStringLiteral("cut");
    case Kind::Silence:
        return QStringLiteral("silence");
    case Kind::Restart:
        return QStringLiteral("restart");
    case Kind::Pause:
        return QStringLiteral("pause");
    case Kind::DeadMachine:
        return QStringLiteral("dead machine");
    case Kind::SlowServer:
        return QStringLiteral("slow server");
    case Kind::Close:
        return QStringLiteral("close");
    case Kind::SessionEnd:
        return QStringLiteral("session end");
    }
    return {};
}

ChaosPlan::ChaosPlan(quint64 seed, const Shape& shape) : seed_(seed), shape_(shape)
{
    std::mt19937_64 random(mix(seed));
    // A run of 80 s takes faults up to, but not at, 77000 ms; one of 6 s or less gets none, as the
    // first comes at 3000 ms or later.
    const qint64 end = (static_cast<qint64>(shape_.seconds) - 3) * 1000;
    for (qint64 at = 3000 + between(random, 0, 2000); at < end; at += between(random, 2000, 7000)) {
        Fault f;
        f.atMs = at;
        // Percentages, as running totals: 55 is not below 50 but is below 59, a restart, which so
        // has 9 chances in 100.
        const int kind = between(random, 0, 99);
        f.kind = kind < 20   ? Kind::Kill
                 : kind < 35 ? Kind::Cut
                 : kind < 50 ? Kind::Silence
                 : kind < 59 ? Kind::Restart
                 : kind < 70 ? Kind::Pause
                 : kind < 77 ? Kind::DeadMachine
                 : kind < 84 ? Kind::SlowServer
                 : kind < 92 ? Kind::Close
                             : Kind::SessionEnd;
        f.operatorIndex = between(random, 0, operators() - 1);
        f.machine = hitsAProgram(f.kind) ? machineOf(f.operatorIndex) : between(random, 0, shape_.machines - 1);
        // The coin is tossed only for an armable kind, and a close or a session end is armed
        // whatever it shows.
        f.inSave = armable(f.kind) && (between(random, 0, 1) == 1 || onlyInSave(f.kind));
        // The save makes 7 round trips: the last draws land after it.
        f.roundTrips = between(random, 0, 8);
        // A silence a quarter of the time outlasts an announcement's life
        // (54 s with the chaos's timeouts): the server keeps the silent
        // attachments, their locks and announcements, that long.
        const bool outlasting = between(random, 0, 3) == 0;
        // So does a pause: the program wakes to a server that ended its
        // attachment.
        f.lengthMs = f.kind == Kind::Restart      ? between(random, 2000, 6000)
                     : f.kind == Kind::SlowServer ? between(random, 5000, 30000)
                     : outlasting                 ? between(random, 20000, 70000)
                                                  : between(random, 2000, 15000);
        faults_.push_back(f);
    }
}

QString ChaosPlan::describe(const Fault& f) const
{
    QString text = QStringLiteral("%1 s: %2, ").arg(static_cast<double>(f.atMs) / 1000.0, 0, 'f', 1).arg(kindName(f.kind));
    if (hitsAProgram(f.kind))
        text += QStringLiteral("operator %1 (machine %2)").arg(f.operatorIndex).arg(f.machine);
    else if (f.kind != Kind::Restart && f.kind != Kind::SlowServer)
        text += QStringLiteral("machine %1").arg(f.machine);
    else
        text += QStringLiteral("the server");
    text += f.inSave ? QStringLiteral(", at its next F2 + %1 round trips").arg(f.roundTrips) : QStringLiteral(", at once");
    if (f.kind == Kind::DeadMachine)
        text += QStringLiteral(", down past its saves' deadlines");
    else if (f.kind != Kind::Kill && f.kind != Kind::Cut && !onlyInSave(f.kind))
        text += QStringLiteral(", for %1 s").arg(static_cast<double>(f.lengthMs) / 1000.0, 0, 'f', 1);
    return text;
}

bool ChaosPlan::coversEveryKind() const
{
    for (Kind kind : allKinds())
        for (bool inSave : {false, true}) {
            // Skips the pairs the constructor cannot draw, which leaves 14: five kinds both ways
            // and four kinds one way.
            if ((inSave && !armable(kind)) || (!inSave && onlyInSave(kind)))
                continue;
            if (std::none_of(faults_.begin(), faults_.end(),
                             [&](const Fault& f) { return f.kind == kind && f.inSave == inSave; }))
                return false;
        }
    return true;
}

ChaosPlan::Round ChaosPlan::round(int operatorIndex, int round) const
{
    // Operator in the high half, round in the low, so no two pairs share a key.
    std::mt19937_64 random(mix(seed_ ^ mix((static_cast<quint64>(operatorIndex) << 32) | static_cast<quint32>(round))));
    Round r;
    const bool hot = between(random, 0, 1) == 1;
    r.invoice = between(random, 1, hot ? shape_.hotInvoices : shape_.invoices);
    r.due = dueOf(operatorIndex, round);
    r.salesperson = between(random, 1, shape_.salespersons);
    r.restMs = between(random, 300, 2000);
    r.editingMs = between(random, 0, 400);
    return r;
}

QDate ChaosPlan::dueOf(int operatorIndex, int round)
{
    // Operator 2's round 366 is day 8366. A round of kMaxRounds or more would take a date of the
    // next operator.
    return kFirstDue.addDays(static_cast<qint64>(operatorIndex) * kMaxRounds + round);
}

bool ChaosPlan::saveOf(const QDate& due, int& operatorIndex, int& round)
{
    if (!due.isValid() || due < kFirstDue)
        return false;
    // Undoes dueOf: day 8366 gives operator 2, round 366. The operator is not checked against a
    // plan's number of them.
    const qint64 days = kFirstDue.daysTo(due);
    operatorIndex = static_cast<int>(days / kMaxRounds);
    round = static_cast<int>(days % kMaxRounds);
    return true;
}
