/*
 * Ties the hand-over of calls to the watchdog's start and stop, ending the hand-over first in
 * both.
 */
#include "RequestWatch.h"

RequestWatch::RequestWatch(std::chrono::milliseconds interval, bool remote, QuestionMaker question, Waits* waits)
    : Watchdog(interval, remote, std::move(question)), handOver_(remote, waits, *this)
{
}

RequestWatch::~RequestWatch()
{
    // Runs while handOver_ and the Watchdog base still exist.
    stop();
}

void RequestWatch::watch(Firebird::IAttachment* attachment, Cut cut)
{
    handOver_.stop();
    Watchdog::watch(attachment, std::move(cut));
}

void RequestWatch::stop()
{
    handOver_.stop();
    Watchdog::stop();
}
