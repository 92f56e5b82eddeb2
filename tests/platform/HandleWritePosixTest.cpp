#include "HandleWrite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

// The process's handler of a signal, for the length of a test.
class SignalHandler {
public:
    SignalHandler(int signal, void (*handler)(int)) : signal_(signal)
    {
        struct sigaction action = {};
        action.sa_handler = handler; // no SA_RESTART: a blocked write returns
        sigemptyset(&action.sa_mask);
        sigaction(signal_, &action, &old_);
    }
    ~SignalHandler() { sigaction(signal_, &old_, nullptr); }
    SignalHandler(const SignalHandler&) = delete;
    SignalHandler& operator=(const SignalHandler&) = delete;

private:
    int signal_;
    struct sigaction old_ = {};
};

void ignore(int) {}

// A write cut short by a signal takes part of the bytes or none (EINTR): the
// history and the error log both go through this loop, and a line it gave
// up on, or wrote twice, would be a line lost or torn. A pipe that a slow
// reader empties keeps the writer blocked, and every read sends it a signal.
TEST(HandleWrite, EveryByteGoesOnceThroughWritesASignalCutsShort)
{
    const SignalHandler handler(SIGUSR1, &ignore);
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    std::string bytes;
    for (int i = 0; bytes.size() < (4u << 20); ++i)
        bytes += "linea " + std::to_string(i) + "\r\n";

    const pthread_t writer = ::pthread_self();
    std::string received;
    std::thread reader([&] {
        char chunk[16384];
        for (;;) {
            ::pthread_kill(writer, SIGUSR1);
            const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
            if (n <= 0)
                break;
            received.append(chunk, static_cast<std::size_t>(n));
        }
    });
    const bool written = HandleWrite::all(ends[1], bytes);
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_TRUE(written);
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
}

} // namespace
