#pragma once

#include "CallHandOver.h"
#include "Watchdog.h"

#include <chrono>

class Waits;

// What one attachment's calls go through: each is marked for its
// watchdog while it runs, and handed over to the attachment's calls'
// thread when its caller's window must go on painting (CallHandOver).
class RequestWatch : public Watchdog {
public:
    // waits: the program's, whose hook keeps the window painting while a
    // call waits; none: every call runs where it is made.
    explicit RequestWatch(std::chrono::milliseconds interval, bool remote = false, QuestionMaker question = {},
                          Waits* waits = nullptr);
    ~RequestWatch();

    // Runs one call of the client library on the attachment: on the calls'
    // thread when it waits on a link and the window must go on painting,
    // here otherwise. The call is marked while it runs. What the call
    // raises is raised here. Refused with CallWhileWaiting, before anything
    // is sent, while another call of the attachment waits for its answer.
    template <typename Call>
    void run(Call&& call)
    {
        refuseWhileWaiting();
        auto marked = [this, &call] {
            const Mark mark(*this);
            call();
        };
        if (!handOver_.offloads()) {
            marked();
            return;
        }
        handOver_.run([](void* c) { (*static_cast<decltype(marked)*>(c))(); }, &marked);
    }

    // Raises CallWhileWaiting while a call of this attachment waits for its
    // answer; for what ends the attachment (a detach, a reconnection).
    void refuseWhileWaiting() const { handOver_.refuseWhileWaiting(); }

    // Watches the attachment's requests (Watchdog::watch), after stopping
    // what watched before.
    void watch(Firebird::IAttachment* attachment, Cut cut = {});
    // Stops the calls' thread and the watchdog's: no call runs and no
    // request is ended after it returns.
    void stop();

private:
    CallHandOver handOver_;
};
