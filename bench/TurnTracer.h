#pragma once

#include <string>
#include <vector>

class RttProxy;

// For tracing where round trips come from: each time a client starts a
// request through the relay, the stack of the thread that made this tracer
// (the client's) is taken while that thread waits for the answer. take()
// gives one line per request: the round trips counted before it, then the
// calls of the project's own code on the stack, innermost first.
//
// Uses a real-time signal to reach the client thread; meant for tracing
// runs (the program must be linked with exported symbols, -rdynamic, for
// the names to show), never for the program itself.
class TurnTracer {
public:
    explicit TurnTracer(RttProxy& proxy);
    ~TurnTracer();
    TurnTracer(const TurnTracer&) = delete;
    TurnTracer& operator=(const TurnTracer&) = delete;

    // The requests recorded since the last call.
    std::vector<std::string> take();

private:
    RttProxy& proxy_;
};
