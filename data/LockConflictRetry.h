#pragma once

#include <chrono>
#include <functional>

// Runs a database step again while the server refuses it for a lock
// conflict (DatabaseError::lockConflict: another attachment's transaction
// holds the same rows or metadata), for a bounded time, with a pause between
// tries that grows and is drawn at random, so that attachments that met
// each other do not meet again in step. Any other error, and a conflict met
// once the time is up, goes on to the caller.
class LockConflictRetry {
public:
    struct Limits {
        std::chrono::milliseconds total{5000};
        std::chrono::milliseconds firstPause{10};
        std::chrono::milliseconds longestPause{250};
    };

    LockConflictRetry();
    explicit LockConflictRetry(Limits limits);

    void run(const std::function<void()>& step);
    // Tries that met a conflict during the last run.
    int conflicts() const { return conflicts_; }

private:
    Limits limits_;
    int conflicts_ = 0;
};
