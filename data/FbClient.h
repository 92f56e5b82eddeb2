#pragma once

#include "FbForward.h"

// The client library's entry points, obtained once per process.
class FbClient {
public:
    static Firebird::IMaster* master();
    static Firebird::IUtil* util();
    static Firebird::IProvider* provider();
    // Closes every link the client library still holds, without a word to
    // the servers: the last call of a process.
    static void shutdown();
};
