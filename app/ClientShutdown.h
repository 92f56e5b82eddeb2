#pragma once

// The end of a program that used the database client: the library is shut
// down, its links closed, before the process ends.
class ClientShutdown {
public:
    // What the library's shutdown may take: it closes links it holds, in
    // milliseconds, unless a thread is still inside it.
    static constexpr int kSeconds = 5;

    // Gives exitCode back once the library is down. A worker left behind by
    // a given-up attach may stay inside the library, and its shutdown would
    // wait for it with no end: past the bound the process ends with
    // exitCode there and then, and the log says so.
    static int end(int exitCode);
};
