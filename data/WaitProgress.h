#pragma once

#include <chrono>

// How the call a caller waits on fares: how long it has waited, and
// whether the server, asked, said the attachment is still working on it.
struct WaitProgress {
    std::chrono::milliseconds waited{0};
    bool serverWorking = false;
    bool mayCancel = false; // a MayCancel scope lives: the operator may give it up
};

// A moment of the steady clock, in nanoseconds: what calls and waits are
// timed by.
inline long long steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
