/*
 * Records where the client thread stands each time it starts a request. The constructor notes the
 * calling thread, installs a signal handler and gives the proxy an observer. On the relay's thread
 * the observer signals the client, waits until the handler has filled the shared slot, and appends
 * a copy to the captures. take() empties that list and only then turns the addresses into names.
 */
#include "TurnTracer.h"

#include "RttProxy.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

constexpr int kDepth = 40;

// Raw return addresses of one request; only the first depth entries of frames are filled.
struct Capture {
    long long roundTripsBefore = 0;
    void* frames[kDepth];
    int depth = 0;
};

// Filled by the signal handler on the client thread; one tracer at a time.
Capture slot;
// Hands the slot from the handler to the observer: it is set after the slot is written and checked
// before the slot is read.
std::atomic<bool> captured{false};
std::mutex capturesMutex;
std::vector<Capture> captures;
pthread_t clientThread;

// Takes no lock and leaves the list to the observer: the interrupted thread may itself hold
// capturesMutex inside take(), and locking it here would then hang.
void onSignal(int)
{
    slot.depth = backtrace(slot.frames, kDepth);
    captured.store(true);
}

// SIGRTMIN may be a run-time value, so this is a function and not a constant.
int traceSignal()
{
    return SIGRTMIN + 7;
}

// "Class::method" out of a symbol line such as "prog(_ZN3Foo3barEv+0x1c) [0x...]".
std::string projectCall(const char* line)
{
    const char* open = std::strchr(line, '(');
    const char* plus = open ? std::strchr(open, '+') : nullptr;
    // A line with no name before the offset, such as "prog(+0x1c)", gives an empty string, which
    // take() skips.
    if (!open || !plus || plus == open + 1)
        return {};
    const std::string mangled(open + 1, plus);
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status),
                                                std::free);
    std::string text = status == 0 && name ? name.get() : mangled;
    // The name without its parameters.
    int depth = 0;
    // Parentheses inside template arguments are kept: "Foo<void (int)>::bar(int)" becomes
    // "Foo<void (int)>::bar". One at the very start is kept too, as in "(anonymous namespace)::f".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<')
            ++depth;
        else if (text[i] == '>')
            --depth;
        else if (text[i] == '(' && depth == 0 && i > 0) {
            text.resize(i);
            break;
        }
    }
    static const char* const kProject[] = {"Fb", "Sql", "DataSetProvider", "ClientDataSet", "TfModFactura",
                                           "Tfdm", "WindowJob", "DBLookupComboBox", "RawJob"};
    // A prefix counts at the start of the name or right after "::". The tracer's own frames are
    // left out.
    for (const char* prefix : kProject)
        if (text.rfind(prefix, 0) == 0 || text.find(std::string("::") + prefix) != std::string::npos)
            return text.find("TurnTracer") == std::string::npos ? text : std::string();
    return {};
}

} // namespace

TurnTracer::TurnTracer(RttProxy& proxy) : proxy_(proxy)
{
    void* warm[2];
    backtrace(warm, 2); // loads the unwinder now, not inside the handler
    clientThread = pthread_self();
    {
        std::lock_guard lock(capturesMutex);
        captures.clear();
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(traceSignal(), &action, nullptr);
    proxy_.setRequestObserver([](long long soFar) {
        // Cleared before the signal goes out; afterwards it could wipe the handler's mark.
        captured.store(false);
        pthread_kill(clientThread, traceSignal());
        // The relay's thread stands still during this wait, so it is bounded; a request that gets
        // no answer in two seconds leaves no line.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!captured.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        if (!captured.load())
            return;
        Capture c = slot;
        c.roundTripsBefore = soFar;
        std::lock_guard lock(capturesMutex);
        captures.push_back(c);
    });
}

TurnTracer::~TurnTracer()
{
    // The observer goes first: a real-time signal with its default action ends the process, so
    // none may be sent once the handler is gone.
    proxy_.setRequestObserver(nullptr);
    signal(traceSignal(), SIG_DFL);
}

std::vector<std::string> TurnTracer::take()
{
    std::vector<Capture> taken;
    {
        std::lock_guard lock(capturesMutex);
        // Swapping keeps the lock short; the slow symbol lookup runs without it.
        taken.swap(captures);
    }
    std::vector<std::string> lines;
    for (const Capture& c : taken) {
        std::string line = "  after " + std::to_string(c.roundTripsBefore) + ":";
        std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(c.frames, c.depth), std::free);
        int shown = 0;
        std::string last;
        // Shows at most six calls, and a call repeated directly after itself once: A, A, B reads
        // "A < B".
        for (int i = 0; symbols && i < c.depth && shown < 6; ++i) {
            const std::string call = projectCall(symbols.get()[i]);
            if (call.empty() || call == last)
                continue;
            line += (shown++ ? " < " : " ") + call;
            last = call;
        }
        lines.push_back(line);
    }
    return lines;
}
