// How the chaos plans a run and judges what it left: the plan is the seed's
// alone (a run is replayed by its seed), each round's due date tells whose
// save it is, the machines' history lines are read as the save journal
// writes them, and every way a company or a machine can be left wrong is
// counted where the last line, or the lines before it, say.
#include "ChaosChecker.h"
#include "ChaosPlan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Only the length varies between these tests; the machines, operators and invoices keep the
// defaults, so a plan has 3 machines of 2 operators.
ChaosPlan::Shape shape(int seconds)
{
    ChaosPlan::Shape s;
    s.seconds = seconds;
    return s;
}

TEST(ChaosPlanTest, theSeedAloneMakesEveryChoice)
{
    const ChaosPlan plan(24, shape(300));
    const ChaosPlan again(24, shape(300));
    const ChaosPlan other(25, shape(300));
    // Without this, two empty plans would pass as equal.
    ASSERT_FALSE(plan.faults().empty());
    // Fault's defaulted comparison covers every field, so a difference in any fault's time, target
    // or length fails here.
    EXPECT_TRUE(plan.faults() == again.faults());
    EXPECT_FALSE(plan.faults() == other.faults());

    // A round is the same whichever rounds were asked for before it: a
    // replayed operator that made fewer rounds still saves the same values.
    const ChaosPlan::Round late = plan.round(3, 17);
    // The results are thrown away on purpose: were round() to draw from a generator kept in the
    // plan, these calls would move it. The second answer comes from another plan object that was
    // asked for nothing before.
    for (int round = 0; round < 17; ++round)
        plan.round(3, round);
    const ChaosPlan::Round lateAgain = again.round(3, 17);
    EXPECT_EQ(late.invoice, lateAgain.invoice);
    EXPECT_EQ(late.due, lateAgain.due);
    EXPECT_EQ(late.salesperson, lateAgain.salesperson);
    EXPECT_EQ(late.restMs, lateAgain.restMs);
    EXPECT_EQ(late.editingMs, lateAgain.editingMs);
}

TEST(ChaosPlanTest, faultsAndRoundsStayWithinTheRun)
{
    const ChaosPlan plan(7, shape(60));
    qint64 last = 0;
    for (const ChaosPlan::Fault& f : plan.faults()) {
        EXPECT_GE(f.atMs, 3000);
        EXPECT_LT(f.atMs, 57000);
        EXPECT_GT(f.atMs, last); // in order, one at a time
        last = f.atMs;
        EXPECT_TRUE(f.machine >= 0 && f.machine < plan.shape().machines);
        if (f.kind == ChaosPlan::Kind::Kill) {
            EXPECT_EQ(f.machine, plan.machineOf(f.operatorIndex));
        }
        if (ChaosPlan::hitsAProgram(f.kind)) {
            EXPECT_EQ(f.machine, plan.machineOf(f.operatorIndex));
        }
        if (!ChaosPlan::armable(f.kind)) {
            EXPECT_FALSE(f.inSave);
        }
        // A close or a session end comes during a save only.
        if (ChaosPlan::onlyInSave(f.kind)) {
            EXPECT_TRUE(f.inSave);
            EXPECT_TRUE(ChaosPlan::hitsAProgram(f.kind));
        }
        // A pause as long as a silence, at most past an announcement's life;
        // a slow server's phase 5-30 s.
        if (f.kind == ChaosPlan::Kind::Pause) {
            EXPECT_TRUE(f.lengthMs >= 2000 && f.lengthMs <= 70000) << f.lengthMs;
        }
        if (f.kind == ChaosPlan::Kind::SlowServer) {
            EXPECT_TRUE(f.lengthMs >= 5000 && f.lengthMs <= 30000) << f.lengthMs;
        }
    }
    bool hot = false;
    for (int op = 0; op < plan.operators(); ++op)
        for (int round = 0; round < 50; ++round) {
            const ChaosPlan::Round r = plan.round(op, round);
            EXPECT_TRUE(r.invoice >= 1 && r.invoice <= plan.shape().invoices);
            EXPECT_TRUE(r.salesperson >= 1 && r.salesperson <= plan.shape().salespersons);
            hot = hot || r.invoice <= plan.shape().hotInvoices;
        }
    EXPECT_TRUE(hot);
}

// The short run (chaos.short: seed 11859, 80 s) plans every kind, at once
// and, where it may be, at an F2; a long run plans each kind many times and
// the restart and the slow server only at once, the close and the session
// end only at an F2.
TEST(ChaosPlanTest, theShortRunPlansEveryKindAndLongRunsEachOften)
{
    const ChaosPlan shortRun(11859, shape(80));
    EXPECT_TRUE(shortRun.coversEveryKind());
    for (const ChaosPlan::Fault& f : shortRun.faults())
        EXPECT_FALSE(ChaosPlan::kindName(f.kind).isEmpty());

    const ChaosPlan longRun(24, shape(3000));
    EXPECT_TRUE(longRun.coversEveryKind());
    for (ChaosPlan::Kind kind : ChaosPlan::allKinds()) {
        const auto n = std::count_if(longRun.faults().begin(), longRun.faults().end(),
                                     [&](const ChaosPlan::Fault& f) { return f.kind == kind; });
        EXPECT_GE(n, 20) << ChaosPlan::kindName(kind).toStdString();
    }
    // A plan without one kind (a run too short for all) says so.
    EXPECT_FALSE(ChaosPlan(11859, shape(20)).coversEveryKind());
}

TEST(ChaosPlanTest, aDueDateTellsWhoseRoundSavedIt)
{
    // The pairs sit at the edges of the blocks of days: {1, 0} is the first day after operator 0's
    // block, {5, kMaxRounds - 1} the last day of operator 5's. {2, 366} is day 8366, a round
    // number larger than a year has days.
    const std::pair<int, int> rounds[] = {{0, 0}, {0, 1}, {1, 0}, {5, ChaosPlan::kMaxRounds - 1}, {2, 366}};
    for (const auto& [op, round] : rounds) {
        // Starting at -1, which no round gives, shows an output that was never written.
        int o = -1, r = -1;
        ASSERT_TRUE(ChaosPlan::saveOf(ChaosPlan::dueOf(op, round), o, r)) << op << " " << round;
        EXPECT_EQ(o, op);
        EXPECT_EQ(r, round);
    }
    int o = 0, r = 0;
    EXPECT_FALSE(ChaosPlan::saveOf(QDate(2011, 3, 5), o, r)); // as the company was made
    // An invalid date, such as an invoice without a due date would have, is refused before any day
    // is counted.
    EXPECT_FALSE(ChaosPlan::saveOf(QDate(), o, r));
}

TEST(ChaosCheckerTest, readsTheChangeOfAHistoryLineAsTheJournalWritesIt)
{
    struct Case {
        const char* line;
        int id; // 0: no change on that line
        QDate due;
        int salesperson;
    };
    // The first line has colons and slashes in the company's path and ends in a carriage return;
    // the second starts from no due date and no salesperson. The fourth has an "(id 3)" but no
    // values, so an id alone must not make a change.
    const Case cases[] = {
        {"2026-12-16 03:10:11 grabación 20261216-031011123-4242-1: compañía localhost/3050:/w/datos/CAOS/valmora.fdb; "
         "usuario SYSDBA; factura FL12 (id 12); vencimiento 2011-03-05 -> 2030-01-02; vendedor 1 -> 3\r",
         12, QDate(2030, 1, 2), 3},
        {"2026-12-16 03:10:11 grabación X: compañía c; usuario SYSDBA; factura FL7 (id 7); vencimiento (sin fecha) "
         "-> 2041-05-06; vendedor (ninguno) -> 5",
         7, QDate(2041, 5, 6), 5},
        {"2026-12-16 03:10:12 grabación 20261216-031011123-4242-1: grabada; disparador activado\r", 0, {}, 0},
        {"2026-12-16 03:10:12 grabación Y: no se grabó nada; el disparador quedó inactivo: (id 3)", 0, {}, 0},
        {"", 0, {}, 0},
    };
    for (const Case& c : cases) {
        // The lines hold accented letters, so they are decoded as UTF-8 to match the text the
        // checker looks for.
        const auto change = ChaosChecker::historyChange(QString::fromUtf8(c.line));
        if (c.id == 0) {
            EXPECT_FALSE(change.has_value()) << c.line;
            // An expected absence ends the case here, since there is nothing to compare.
            continue;
        }
        // Fatal, because the lines below read the value and an empty optional has none.
        ASSERT_TRUE(change.has_value()) << c.line;
        EXPECT_EQ(change->id, c.id) << c.line;
        EXPECT_EQ(change->due, c.due) << c.line;
        EXPECT_EQ(change->salesperson, c.salesperson) << c.line;
    }
}

TEST(ChaosCheckerTest, readsAMachinesHistoryAndDebtsFromItsStateFolder)
{
    QTemporaryDir home;
    // Makes both folder levels at once; the files below could not be created without them.
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("modfactura/pendientes"))));
    QFile history(home.filePath(QStringLiteral("modfactura/GRABACIONES.TXT")));
    ASSERT_TRUE(history.open(QIODevice::WriteOnly));
    history.write("2026-12-16 03:10:11 grabación A: compañía c; usuario SYSDBA; factura FL2 (id 2); "
                  "vencimiento 2011-03-05 -> 2030-01-02; vendedor 1 -> 4\r\n"
                  "2026-12-16 03:10:11 grabación A: grabada; disparador activado\r\n");
    // Closed before the folder is read, so that buffered text is on the disk by then.
    history.close();
    // One name for each way a file is sorted: a debt, a record set aside, and anything else. The
    // files stay empty, as only their names are judged here.
    for (const char* name : {"20261216-1-1.txt", "20261216-2-1.txt.nuevo", "20261216-3-1.no-es-deuda"}) {
        QFile f(home.filePath(QStringLiteral("modfactura/pendientes/") + QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const ChaosChecker::Machine machine = ChaosChecker::Machine::read(home.path());
    // The file has two lines, but the second only reports the outcome and holds no change. Fatal,
    // because the next lines read the first entry.
    ASSERT_EQ(machine.history.size(), 1u);
    EXPECT_EQ(machine.history[0].id, 2);
    EXPECT_EQ(machine.history[0].salesperson, 4);
    // Comparing whole lists also shows that no file landed in two of them.
    EXPECT_EQ(machine.debts, QStringList{QStringLiteral("20261216-1-1.txt")});
    EXPECT_EQ(machine.setAside, QStringList{QStringLiteral("20261216-3-1.no-es-deuda")});
    EXPECT_EQ(machine.others, QStringList{QStringLiteral("20261216-2-1.txt.nuevo")});

    // A machine that never saved has neither.
    const ChaosChecker::Machine idle = ChaosChecker::Machine::read(home.filePath(QStringLiteral("nothing")));
    EXPECT_TRUE(idle.history.empty());
    EXPECT_TRUE(idle.debts.isEmpty());
}

// Two machines of one operator each; invoice 1 as made, and what the case
// leaves of it.
class ChaosJudgeTest : public testing::Test {
protected:
    // twoMachines() is static, so it can be called here before the fixture's members exist.
    ChaosJudgeTest() : plan_(1, twoMachines()) {}

    static ChaosPlan::Shape twoMachines()
    {
        ChaosPlan::Shape s;
        s.machines = 2;
        // With one operator per machine, an operator's index is also its machine's, which keeps
        // the cases below short.
        s.operatorsPerMachine = 1;
        return s;
    }
    // The ledger holds one date per entry of the invoice, so a case can leave some entries changed
    // and others not. The audit rows stand for runs of the trigger and are 0 unless a case says
    // otherwise.
    static InvoiceState state(const QDate& due, int salesperson, std::vector<QDate> ledger, int auditRows = 0)
    {
        InvoiceState s;
        s.due = due;
        s.salesperson = salesperson;
        s.ledgerDue = std::move(ledger);
        s.auditRows = auditRows;
        return s;
    }

    ChaosPlan plan_;
    // Before the first date of the plan, so saveOf() can never take it for a round's.
    const QDate made_{2011, 3, 5};
};

TEST_F(ChaosJudgeTest, countsEveryWayTheRunCanLeaveTheCompanyOrAMachineWrong)
{
    // Operator 1 in round 4 saves the date 4004 days after the first one.
    const QDate op1 = ChaosPlan::dueOf(1, 4);
    // Operator 1 (machine 1) pressed F2 on invoice 1 in round 4 with
    // salesperson 3; operator 0 on invoice 2.
    const std::vector<ChaosChecker::Attempt> attempts{{1, 4, 1, op1, 3}, {0, 2, 2, ChaosPlan::dueOf(0, 2), 5}};
    // The history entry that agrees with operator 1's attempt in invoice, due date and
    // salesperson. It belongs in machine 1's history.
    const ChaosChecker::HistoryChange told{1, op1, 3};

    struct Case {
        const char* name;
        bool triggerActive;
        InvoiceState now;
        std::vector<ChaosChecker::HistoryChange> history0, history1;
        QStringList debts1;
        ChaosChecker::Counts expected;
        // Last and with a default, so only the case that needs it has to give it.
        QStringList setAside0 = {};
    };
    // The arguments follow the order of the names in the body; the tables below read as off, half,
    // runs, debts, missing, foreign.
    const auto counts = [](int off, int half, int runs, int debts, int missing, int foreign) {
        ChaosChecker::Counts c;
        c.triggersLeftOff = off;
        c.halfWrites = half;
        c.triggerRuns = runs;
        c.debtsLeft = debts;
        c.missingFromHistory = missing;
        c.foreignValues = foreign;
        return c;
    };
    // Takes the counts by value, so it adds the seventh figure to a copy.
    const auto setAside = [](ChaosChecker::Counts c, int records) {
        c.recordsSetAside = records;
        return c;
    };
    // Each case is what invoice 1 looks like at the end. A landed save must be told by the machine
    // that made it, so the same entry in machine 0's history counts as missing. A foreign value is
    // counted once, as foreign, and not also as missing from the history. Audit rows and debts are
    // counted singly: two rows on one invoice give 2, not 1.
    const Case cases[] = {
        {"no save landed", true, state(made_, 1, {made_, made_}), {}, {}, {}, counts(0, 0, 0, 0, 0, 0)},
        {"a save landed, told in its machine's history", true, state(op1, 3, {op1, op1}), {}, {told}, {},
         counts(0, 0, 0, 0, 0, 0)},
        {"a save landed, told only in another machine's history", true, state(op1, 3, {op1, op1}), {told}, {}, {},
         counts(0, 0, 0, 0, 1, 0)},
        {"the ledger kept the old due date", true, state(op1, 3, {op1, made_}), {}, {told}, {},
         counts(0, 1, 0, 0, 0, 0)},
        {"the due date of one save with another's salesperson", true, state(op1, 2, {op1, op1}), {}, {}, {},
         counts(0, 0, 0, 0, 0, 1)},
        {"the old due date with a new salesperson", true, state(made_, 3, {made_, made_}), {}, {}, {},
         counts(0, 0, 0, 0, 0, 1)},
        {"another invoice's save", true, state(ChaosPlan::dueOf(0, 2), 5, {ChaosPlan::dueOf(0, 2), ChaosPlan::dueOf(0, 2)}),
         {}, {}, {}, counts(0, 0, 0, 0, 0, 1)},
        {"a round nobody pressed F2 for", true, state(ChaosPlan::dueOf(1, 5), 3, {ChaosPlan::dueOf(1, 5), ChaosPlan::dueOf(1, 5)}),
         {}, {}, {}, counts(0, 0, 0, 0, 0, 1)},
        {"two saves ran the trigger", true, state(op1, 3, {op1, op1}, 2), {}, {told}, {}, counts(0, 0, 2, 0, 0, 0)},
        {"the trigger left off, debts left", false, state(made_, 1, {made_, made_}), {}, {},
         {QStringLiteral("a.txt"), QStringLiteral("b.txt")}, counts(1, 0, 0, 2, 0, 0)},
        {"a debt taken for no debt", true, state(made_, 1, {made_, made_}), {}, {}, {}, setAside(counts(0, 0, 0, 0, 0, 0), 1),
         {QStringLiteral("c.no-es-deuda")}},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so nothing left by one case reaches the next.
        std::vector<ChaosChecker::Machine> machines(2);
        machines[0].history = c.history0;
        machines[1].history = c.history1;
        machines[1].debts = c.debts1;
        machines[0].setAside = c.setAside0;
        // Only invoice 1 is handed over, first as made and then as the case leaves it. The attempt
        // on invoice 2 is there to supply a date that is real but belongs to another invoice.
        const ChaosChecker::Report report =
            ChaosChecker(plan_, attempts).judge(c.triggerActive, {{1, state(made_, 1, {made_, made_}), c.now}}, machines);
        const ChaosChecker::Counts& n = report.counts;
        const ChaosChecker::Counts& e = c.expected;
        EXPECT_EQ(n.triggersLeftOff, e.triggersLeftOff) << c.name;
        EXPECT_EQ(n.halfWrites, e.halfWrites) << c.name;
        EXPECT_EQ(n.triggerRuns, e.triggerRuns) << c.name;
        EXPECT_EQ(n.debtsLeft, e.debtsLeft) << c.name;
        EXPECT_EQ(n.missingFromHistory, e.missingFromHistory) << c.name;
        EXPECT_EQ(n.foreignValues, e.foreignValues) << c.name;
        EXPECT_EQ(n.recordsSetAside, e.recordsSetAside) << c.name;
        // A count without a finding would fail a run without saying why, and a finding without a
        // count would let it pass.
        EXPECT_EQ(n.clean(), report.findings.isEmpty()) << c.name;
        // The last line shows four of the counts and othersLine() the rest. A run is clean only
        // when both have nothing to tell, so no count can fail a run without appearing in one of
        // them.
        EXPECT_EQ(n.clean(), report.othersLine().isEmpty() && n.triggersLeftOff + n.halfWrites + n.triggerRuns + n.debtsLeft == 0)
            << c.name;
    }
}

TEST_F(ChaosJudgeTest, theLastLineCountsWhatFailedAndNamesTheSeed)
{
    ChaosChecker::Report report;
    EXPECT_EQ(report.lastLine(412, 63, 1734312000123),
              QStringLiteral("412 saves, 63 faults: 0 triggers left off, 0 half writes, 0 saves ran the trigger, "
                             "0 debts left (seed 1734312000123)"));
    report.counts.programsHung = 1;
    EXPECT_FALSE(report.counts.clean());
    EXPECT_TRUE(report.othersLine().contains(QStringLiteral("1 programs hung")));

    // A close the window served while its save waited is a finding of its own.
    ChaosChecker::Report closedInWait;
    closedInWait.counts.closesDuringWaits = 1;
    EXPECT_FALSE(closedInWait.counts.clean());
    EXPECT_TRUE(closedInWait.othersLine().contains(QStringLiteral("1 windows closed while their save waited")));
}

} // namespace

int main(int argc, char** argv)
{
    // Kept alive until the tests are over, since it refers to argc and argv.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    // The result is the exit code: dropping it would report failed tests as passed. The flags must
    // have been read by InitGoogleTest before this.
    return RUN_ALL_TESTS();
}
