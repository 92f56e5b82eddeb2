/*
 * Reads blocked signals from a descriptor and emits them as a Qt signal. The notifier, by way of
 * drain, and a caller without an event loop both end in takeReceived, which empties the
 * descriptor. Signals must be blocked before they can be read this way, so the constructor sets
 * the mask first.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&set, s);
    return set;
}

} // namespace

void TerminationSignals::blockInEveryThread()
{
    const sigset_t set = endingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    blockInEveryThread();
    const sigset_t set = endingSignals();
    // Non-blocking, so that the loop in takeReceived ends once nothing is pending.
    descriptor_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (descriptor_ < 0)
        return;
    notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
}

TerminationSignals::~TerminationSignals()
{
    // The signals stay blocked: one that comes while the program tears down
    // waits, unanswered, for the process to end.
    delete notifier_;
    // Closed after the notifier is gone, which would otherwise watch a closed descriptor.
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void TerminationSignals::drain()
{
    takeReceived();
}

bool TerminationSignals::takeReceived()
{
    bool any = false;
    signalfd_siginfo info {};
    while (descriptor_ >= 0 && ::read(descriptor_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        any = true;
        emit received(static_cast<int>(info.ssi_signo));
    }
    return any;
}
