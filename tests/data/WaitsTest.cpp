// The waits of two programs in one process (as a test's two operators
// are): neither's hook, scopes or refusals reach the other's calls.
#include <CallWhileWaiting.h>
#include <RequestWatch.h>
#include <Waits.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Outlasts the moment after which a waiting caller first runs the hook.
constexpr auto kLongCall = Waits::kMoment * 4;

TEST(Waits, ACallIsHandedOverOnlyThroughItsOwnProgramsWaits)
{
    enum class Through { Own, Others, None };
    struct Case {
        const char* name;
        Through through;
        bool handedOver;
    } const cases[] = {
        {"its own waits, hooked on this thread", Through::Own, true},
        {"another program's waits, not hooked", Through::Others, false},
        {"no waits", Through::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Waits mine;
        Waits others;
        int turns = 0;
        int ended = 0;
        bool mineWaiting = false;
        bool othersWaiting = false;
        WaitProgress seen;
        mine.setWaitingHook(
            [&] {
                ++turns;
                mineWaiting = mine.waiting();
                othersWaiting = others.waiting();
                seen = mine.progress();
            },
            [&] { ++ended; });
        Waits* const waits = c.through == Through::Own ? &mine : c.through == Through::Others ? &others : nullptr;
        RequestWatch watch(0ms, true, {}, waits);
        std::thread::id ranOn;
        watch.run([&ranOn] {
            ranOn = std::this_thread::get_id();
            std::this_thread::sleep_for(kLongCall);
        });
        EXPECT_EQ(ranOn != std::this_thread::get_id(), c.handedOver);
        EXPECT_EQ(turns > 0, c.handedOver);
        EXPECT_EQ(ended, c.handedOver ? 1 : 0);
        if (c.handedOver) {
            EXPECT_TRUE(mineWaiting);
            EXPECT_GE(seen.waited, Waits::kMoment);
        }
        EXPECT_FALSE(othersWaiting);
        EXPECT_FALSE(mine.waiting());
        EXPECT_FALSE(others.waiting());
    }
}

TEST(Waits, ScopesAndRefusalsStayWithTheirProgram)
{
    Waits mine;
    Waits others;
    {
        const Waits::MayCancel othersMayCancel(&others);
        const Waits::Writes othersWrite(&others);
        // A save on a connection with no waits holds its scopes as well.
        const Waits::MayCancel noneMayCancel(nullptr);
        const Waits::Writes noneWrite(nullptr);
        EXPECT_TRUE(others.progress().mayCancel);
        EXPECT_TRUE(others.writing());
        EXPECT_FALSE(mine.progress().mayCancel);
        EXPECT_FALSE(mine.writing());
    }
    EXPECT_FALSE(others.progress().mayCancel);
    EXPECT_FALSE(others.writing());

    // A handler the hook lets run calls on the waiting attachment: refused,
    // and counted by its program alone.
    RequestWatch watch(0ms, true, {}, &mine);
    int refused = 0;
    mine.setWaitingHook([&] {
        if (refused > 0)
            return;
        try {
            watch.run([] {});
        } catch (const CallWhileWaiting&) {
            ++refused;
        }
    });
    watch.run([] { std::this_thread::sleep_for(kLongCall); });
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(mine.refusedCalls(), 1);
    EXPECT_EQ(others.refusedCalls(), 0);
    // Once the wait is over the attachment takes calls again.
    EXPECT_NO_THROW(watch.run([] {}));
}

// A wait on another thread's call with no attachment yet (the attach): the
// hook's thread goes on running the hook, and its wait-ended hook runs once
// the wait is over, whether the answer came or the bound passed.
TEST(Waits, AWaitOutsideAnyAttachmentRunsTheHookUntilItEnds)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds bound;
        bool answered;
    } const cases[] = {
        {"answered within no bound", 0ms, true},
        {"the bound passes first", Waits::kMoment * 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Waits waits;
        int turns = 0;
        int ended = 0;
        bool waitingSeen = false;
        WaitProgress seen;
        waits.setWaitingHook(
            [&] {
                ++turns;
                waitingSeen = waits.waiting();
                seen = waits.progress();
            },
            [&] { ++ended; });
        std::mutex mutex;
        std::condition_variable wake;
        bool ready = false;
        std::thread answer([&] {
            std::this_thread::sleep_for(kLongCall);
            const std::lock_guard lock(mutex);
            ready = true;
            wake.notify_all();
        });
        bool done = false;
        {
            std::unique_lock lock(mutex);
            done = waits.waitOutside(lock, wake, c.bound, [&ready] { return ready; });
        }
        answer.join();
        EXPECT_EQ(done, c.answered);
        EXPECT_GT(turns, 0);
        EXPECT_TRUE(waitingSeen);
        EXPECT_GE(seen.waited, Waits::kMoment);
        EXPECT_EQ(ended, 1);
        EXPECT_FALSE(waits.waiting());
    }
}

} // namespace
