#pragma once

#include "WaitProgress.h"

// The request a handed-over call runs, as the waits see it while its
// caller waits: how it fares, and how to give it up.
class CallUnderWay {
public:
    // How the request under way fares; nothing when none is.
    virtual WaitProgress progress() const = 0;
    // Asks the server to cancel the request under way; nothing when none is.
    virtual void cancelRequest() = 0;

protected:
    ~CallUnderWay() = default;
};
