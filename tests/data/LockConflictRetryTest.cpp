// The retry of a step that another attachment's transaction holds up.
#include <DatabaseError.h>
#include <LockConflictRetry.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

constexpr long kUpdateConflict = 335544451L;
constexpr long kDeadlock = 335544336L;
constexpr long kLockTimeout = 335544510L;
constexpr long kNoMetaUpdate = 335544351L;
constexpr long kForeignKey = 335544466L;

// Puts the given code second, behind kNoMetaUpdate, so a check that looked only at the first code
// would miss the conflict.
DatabaseError conflict(long code)
{
    return DatabaseError(QStringLiteral("SQL Server Error: unsuccessful metadata update"), {kNoMetaUpdate, code},
                         QStringLiteral("40001"), false);
}

TEST(LockConflictRetry, ConflictsAreToldByTheirCodesNotTheirText)
{
    struct Case {
        const char* name;
        DatabaseError error;
        bool conflict;
    } const cases[] = {
        {"update conflict", conflict(kUpdateConflict), true},
        {"deadlock", conflict(kDeadlock), true},
        {"lock timeout", conflict(kLockTimeout), true},
        {"foreign key", DatabaseError("SQL Server Error: violation of FOREIGN KEY", {kForeignKey}, "23000", false), false},
        // The words of a conflict without its codes are not one.
        {"text only", DatabaseError("SQL Server Error: lock conflict on no wait transaction"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.error.lockConflict(), c.conflict) << c.name;
}

TEST(LockConflictRetry, ConflictsAreTriedAgainUntilTheStepLands)
{
    int tries = 0;
    LockConflictRetry retry;
    // Tries 1, 2 and 3 throw an update conflict, a deadlock and another update conflict; the
    // fourth returns. That makes four tries but three conflicts.
    retry.run([&] {
        if (++tries < 4)
            throw conflict(tries % 2 ? kUpdateConflict : kDeadlock);
    });
    EXPECT_EQ(tries, 4);
    EXPECT_EQ(retry.conflicts(), 3);
}

TEST(LockConflictRetry, OtherErrorsGoOnAtOnce)
{
    int tries = 0;
    LockConflictRetry retry;
    // An error that is no lock conflict must leave run() after the first try, since repeating the
    // step could not be expected to help.
    EXPECT_THROW(retry.run([&] {
        ++tries;
        throw DatabaseError(QStringLiteral("SQL Server Error: connection shutdown"), 335544856L, true);
    }),
                 DatabaseError);
    EXPECT_EQ(tries, 1);
}

TEST(LockConflictRetry, AConflictThatLastsIsRefusedInTheEnd)
{
    int tries = 0;
    // Times of a few milliseconds keep the test short although the step never succeeds.
    LockConflictRetry retry({50ms, 1ms, 5ms});
    try {
        retry.run([&] {
            ++tries;
            throw conflict(kUpdateConflict);
        });
        // Reached only if run() returned normally, which would report a step as done that failed
        // every time.
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.lockConflict());
    }
    EXPECT_GT(tries, 1);
    // The last conflict, the one passed on to the caller, is counted too, so here the two numbers
    // are equal.
    EXPECT_EQ(retry.conflicts(), tries);
}

} // namespace
