/*
 * Repeats a step on the caller's thread until it succeeds or its error is passed on. Nothing is
 * undone between tries, so the step must be able to start over by itself.
 */
#include "LockConflictRetry.h"

#include "DatabaseError.h"

#include <QRandomGenerator>

#include <algorithm>
#include <thread>

LockConflictRetry::LockConflictRetry() : LockConflictRetry(Limits{}) {}

LockConflictRetry::LockConflictRetry(Limits limits) : limits_(limits) {}

void LockConflictRetry::run(const std::function<void()>& step)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limits_.total;
    std::chrono::milliseconds ceiling = limits_.firstPause;
    conflicts_ = 0;
    for (;;) {
        try {
            step();
            return;
        } catch (const DatabaseError& e) {
            if (!e.lockConflict())
                throw;
            ++conflicts_;
            const Clock::time_point now = Clock::now();
            // The time is checked only after a conflict: a running step is never cut short.
            if (now >= deadline)
                throw;
            // Anywhere between half the ceiling and the ceiling, never past the deadline.
            const auto low = ceiling.count() / 2;
            // With a 10 ms ceiling, low is 5 and the draw adds 0 to 5; the + 1 keeps the bound
            // above zero.
            const auto drawn = std::chrono::milliseconds(
                low + QRandomGenerator::global()->bounded(static_cast<qint64>(ceiling.count() - low + 1)));
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            std::this_thread::sleep_for(std::min(drawn, left));
            // By default the ceilings run 10, 20, 40, 80, 160, then 250 ms.
            ceiling = std::min(ceiling * 2, limits_.longestPause);
        }
    }
}
