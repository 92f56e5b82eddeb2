// The save through the relay against a server of its own, once per fault of
// each kind: the link cut, the program killed (SIGKILL, a real process) and
// the link gone silent after every round trip of the save, the link silent
// while the invoice is edited, the server stopped after S1 and started
// again, the invoice row and a ledger row held by another attachment; a
// lookup after the link went silent or the server restarted; the machine
// dead after S1 (the server keeping its attachment), followed past the dead
// save's deadline by another machine's save or mere connection; and the
// program killed after S1 with its debt naming a live process, or with its
// next start through another server entry; a plain login holding a
// look-alike of a save's announcement during a save, or during the payment
// of a killed save's debt (the trigger left off, or switched on by hand
// meanwhile); the owner of FACTURAS starting with a debt while another
// operator's save waits between S1 and its unit (that save's write must not
// run the trigger, the debt must stay for SYSDBA's next start); the ledger's
// update slow on the server (twice the watch's interval: written, the
// trigger silent); the program stopped after S1 for less than its deadline
// and for more while other machines save and connect (the trigger left off
// for it while it lives, switched on once it is dead). After each: invoice and ledger
// both changed or both unchanged, the trigger active once the program
// ended, after the other machine, or after its next start on that
// machine, no debt left in any machine's state folder, the operator
// answered within the request timeout and a margin (told of the trigger
// found off, on the other machine that merely connects), and a lookup
// afterwards showing the invoice as the database holds it.
#include "FaultDriver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <ostream>

#ifndef MF_FAULTS_WORK_DIR
#error "MF_FAULTS_WORK_DIR must name the folder the runs work in"
#endif

// The kind by its name in the test's listing.
void PrintTo(const FaultDriver::Kind& kind, std::ostream* os)
{
    *os << FaultDriver::kindName(kind).toStdString();
}

namespace {

class FaultsTest : public testing::TestWithParam<FaultDriver::Kind> {};

TEST_P(FaultsTest, everyFaultLeavesTheCompanyWholeAndTheTriggerOn)
{
    // A folder, and so a server, of each kind's own.
    FaultDriver::Setup setup =
        FaultDriver::Setup::forThisBuild(QStringLiteral(MF_FAULTS_WORK_DIR "/") + FaultDriver::kindName(GetParam()));
    setup.print = [](const QString& line) { std::printf("%s\n", line.toUtf8().constData()); };
    FaultDriver driver(setup);
    driver.measureSave();
    ASSERT_GT(driver.saveRoundTrips(), driver.s1RoundTrip());

    const auto faults = driver.faults({GetParam()});
    ASSERT_FALSE(faults.empty());
    for (const FaultDriver::Fault& fault : faults) {
        const FaultDriver::Outcome o = driver.inject(fault);
        setup.print(o.line);
        const std::string details = o.details.join(QStringLiteral("\n")).toStdString();
        EXPECT_FALSE(o.anyHalfWrite()) << o.line.toStdString() << "\n" << details;
        EXPECT_FALSE(o.anyTriggerLeftOff()) << o.line.toStdString() << "\n" << details;
        EXPECT_EQ(o.allDebtsLeft(), 0) << o.line.toStdString() << "\n" << details;
        EXPECT_FALSE(o.answeredLate) << o.line.toStdString() << "\n" << details;
        EXPECT_FALSE(o.wrongLookup) << o.line.toStdString() << "\n" << details;
        EXPECT_FALSE(o.otherSaveRefused) << o.line.toStdString() << "\n" << details;
        EXPECT_FALSE(o.otherWriteRanTrigger) << o.line.toStdString() << "\n" << details;
        EXPECT_FALSE(o.debtPaidWithoutRank) << o.line.toStdString() << "\n" << details;
        EXPECT_FALSE(o.slowNotWritten) << o.line.toStdString() << "\n" << details;
        EXPECT_FALSE(o.liveSaveOverridden) << o.line.toStdString() << "\n" << details;
        EXPECT_FALSE(o.saveRanTrigger) << o.line.toStdString() << "\n" << details;
        // Another's lock, or a fault before any save: the program writes
        // nothing and needs no next start.
        if (fault.kind == FaultDriver::Kind::InvoiceHeld || fault.kind == FaultDriver::Kind::LedgerHeld
            || FaultDriver::bitesLookup(fault.kind)) {
            EXPECT_FALSE(o.changed) << o.line.toStdString();
            EXPECT_FALSE(o.nextStartNeeded) << o.line.toStdString() << "\n" << details;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultsTest, testing::ValuesIn(FaultDriver::allKinds()),
                         [](const testing::TestParamInfo<FaultDriver::Kind>& kind) {
                             QString name = FaultDriver::kindName(kind.param);
                             return name.remove(QLatin1Char('-')).toStdString();
                         });

// The window's salesperson list longer than one packet, so that its cursor
// stays open between packets for the whole save: a link gone silent in the
// save's unit, the trigger off, is given up within the watch's interval and
// its question (the program's box, or its end, within the interval, the
// connect timeout and 3 s of F2), the trigger is active once the program
// has ended (no next start), and invoice and ledger are written whole or
// not at all. An open cursor is no request running: a question that took it
// for one would wait for good.
TEST(FaultsLongListTest, aSilentLinkDuringASaveIsGivenUpThoughTheListsCursorIsOpen)
{
    FaultDriver::Setup setup = FaultDriver::Setup::forThisBuild(QStringLiteral(MF_FAULTS_WORK_DIR "/lista-larga"));
    setup.print = [](const QString& line) { std::printf("%s\n", line.toUtf8().constData()); };
    setup.salespersons = FaultCompany::kLongList;
    FaultDriver driver(setup);
    ASSERT_TRUE(driver.longList());
    driver.measureSave();
    ASSERT_GT(driver.saveRoundTrips(), driver.s1RoundTrip() + 2);

    const qint64 givenUpMs = (driver.watchInterval() + setup.connectTimeout + 3) * 1000LL;
    // The first request after S1, the next, and the save's last but one.
    for (const long long k : {driver.s1RoundTrip(), driver.s1RoundTrip() + 1, driver.saveRoundTrips() - 2}) {
        const FaultDriver::Outcome o = driver.inject({FaultDriver::Kind::Silent, k, {}});
        setup.print(o.line);
        const std::string details = o.line.toStdString() + "\n" + o.details.join(QStringLiteral("\n")).toStdString();
        EXPECT_FALSE(o.hung) << details;
        EXPECT_GE(o.answeredAfter, 0) << details;
        EXPECT_LE(o.answeredAfter, givenUpMs) << details;
        EXPECT_FALSE(o.triggerOffAtEnd) << details;
        EXPECT_FALSE(o.anyTriggerLeftOff()) << details;
        EXPECT_FALSE(o.anyHalfWrite()) << details;
        EXPECT_EQ(o.allDebtsLeft(), 0) << details;
        EXPECT_FALSE(o.wrongLookup) << details;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
