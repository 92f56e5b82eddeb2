#pragma once

#include "FbForward.h"

#include <chrono>
#include <functional>

// The client library's entry points, obtained once per process.
class FbClient {
public:
    static Firebird::IMaster* master();
    static Firebird::IUtil* util();
    static Firebird::IProvider* provider();
    // Closes every link the client library still holds, without a word to
    // the servers: the last call of a process. The library waits there for
    // every thread inside it, and a worker left behind by a given-up attach
    // may never come out: past bound (zero: no bound), overrun runs on a
    // thread of its own, and is to end the process.
    static void shutdown(std::chrono::milliseconds bound = {}, std::function<void()> overrun = {});
    // Makes the process's character type (LC_CTYPE) a UTF-8 one when it is
    // not: the locale's language with UTF-8, else C.UTF-8. The client
    // library reads a database path by the character type, for a server
    // and for the embedded engine, even when the attach says the path is
    // UTF-8, and keeps the character type it met at its first attach:
    // under C, or under a locale the machine has not generated, a path
    // with a letter outside ASCII is refused. Call it once at the start, after anything that sets the
    // locale from the environment (QApplication's constructor does) and
    // before the first attach. False when no UTF-8 character type exists.
    static bool useUtf8CharacterType();
};
