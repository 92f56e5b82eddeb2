#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// A TCP relay on loopback that stands for a slow link between a database
// client and its server, and counts the link's round trips.
//
// It listens on 127.0.0.1 (a free port of its choosing) and forwards every
// connection it accepts to 127.0.0.1:targetPort; a target that is not the
// loopback address is refused, so no traffic leaves the machine. Each
// direction is held back by the same one-way delay (half the round-trip
// time), or by none.
//
// A round trip is a turn on one connection from client-to-server traffic to
// server-to-client traffic; it is counted when the server's first bytes of
// the turn reach the relay, so a client call that has returned has had its
// round trips counted. With no delay at all, a request that the client
// writes in two pieces may count twice (when the answer to the first piece
// reaches the relay before the second piece does); a delay of a millisecond
// or two each way makes the count exact, as on any real link. The relay runs on a thread of its own and stops by
// itself after its lifetime, or when destroyed.
//
// It can also break the link as a failing network does: every connection
// cut, both sides closed, at the moment a client starts a request, which
// then never reaches the server. Connections made after a cut are relayed
// as before, so a client that connects again gets through.
//
// Or it can go silent, as an office network does after a Wi-Fi drop or
// when a firewall forgets an idle connection: the connections open at that
// moment stay open on both sides, but nothing more is delivered either way;
// what either side sends is read and dropped, and a side that closes is
// not told to the other. A client then waits for an answer that never
// comes. Connections made later are relayed as before. Silenced
// connections are closed when the relay goes, or by endSilenced.
class RttProxy {
public:
    // Throws std::invalid_argument for a target other than "127.0.0.1" or
    // "localhost", std::runtime_error when it cannot listen.
    RttProxy(const std::string& targetHost, int targetPort,
             std::chrono::microseconds oneWayDelay = std::chrono::microseconds(0),
             std::chrono::seconds lifetime = std::chrono::seconds(900));
    ~RttProxy();
    RttProxy(const RttProxy&) = delete;
    RttProxy& operator=(const RttProxy&) = delete;

    // The loopback port clients connect to.
    int port() const { return port_; }
    // Round trips over every connection so far; read it before and after a
    // step to get the step's own.
    long long roundTrips() const { return roundTrips_.load(); }
    // Connections accepted so far.
    long long connections() const { return connections_.load(); }

    // Called on the relay's thread when a client starts a new request (its
    // first bytes after the server's answer, or its very first bytes),
    // before those bytes go on: the client is then waiting for the answer.
    // Tracing tools use it to see which call of the client caused the turn.
    using RequestObserver = std::function<void(long long roundTripsSoFar)>;
    void setRequestObserver(RequestObserver observer);

    // Cuts every connection when a client starts its request after round
    // trip k (counted as roundTrips() counts): the client has had k answers
    // and request k + 1 is dropped. Once; a later call arms it again, and a
    // negative k takes back a cut that has not happened.
    void cutAfterRoundTrip(long long k);
    // Called on the relay's thread when a client starts a request, after the
    // observer and before the bytes go on; false drops the request and cuts
    // every connection, as cutAfterRoundTrip does. The call may take its
    // time (stop a server, end a process): the relay forwards nothing
    // meanwhile.
    using RequestGate = std::function<bool(long long roundTripsSoFar)>;
    void setRequestGate(RequestGate gate);
    // Cuts made so far.
    long long cuts() const { return cuts_.load(); }

    // Silences every connection open when a client starts its request
    // after round trip k, that request included (it is dropped). Once; a
    // later call arms it again, and a negative k takes it back.
    void silenceAfterRoundTrip(long long k);
    // Silences every connection open now, and says how many. The
    // connections accepted after the call are relayed. Not from the gate
    // or the observer: it waits for the relay's thread.
    long long silenceNow();
    // Closes every silenced connection on both sides, as TCP keepalive
    // finally does, and says how many.
    long long endSilenced();
    // Silences so far: each that came of silenceAfterRoundTrip, and each
    // call of silenceNow that found a connection.
    long long silences() const { return silences_.load(); }

private:
    enum class Verdict { Forward, Cut, Silence };
    enum class Order { None, Silence, EndSilenced };

    void run();
    // The observer, the gate, an armed cut and an armed silence, for a
    // request starting now.
    Verdict letRequestThrough();
    // Gives the relay's thread an order on its connections and waits for
    // its count.
    long long order(Order what);
    void wake();

    int port_ = 0;
    int targetPort_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::chrono::microseconds delay_;
    std::chrono::steady_clock::time_point deadline_;
    std::atomic<long long> roundTrips_{0};
    std::atomic<long long> connections_{0};
    std::atomic<long long> cuts_{0};
    std::atomic<long long> cutAt_{-1}; // -1: no cut armed
    std::atomic<long long> silences_{0};
    std::atomic<long long> silenceAt_{-1}; // -1: no silence armed
    std::atomic<bool> stop_{false};
    std::mutex observerMutex_;
    RequestObserver observer_;
    RequestGate gate_;
    // One order at a time: the caller's, until the relay's thread has done it.
    std::mutex ordering_;
    std::mutex orderMutex_;
    std::condition_variable orderDone_;
    Order order_ = Order::None;
    long long orderCount_ = 0;
    bool ended_ = false; // the relay's thread takes no more orders
    std::thread thread_;
};
