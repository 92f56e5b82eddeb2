/*
 * Relays TCP connections on loopback, holding the bytes of each direction for a fixed delay and
 * counting round trips. One thread runs everything in run(): it polls, stamps what it reads with a
 * due time, sends what is due, and accepts new clients last. Other threads reach it through
 * atomics, through callbacks under observerMutex_, and through order(), which waits until the
 * relay thread has acted. At the start of a request the relay can also cut all connections or
 * silence them, leaving them open but delivering nothing. Connections belong to run() and close
 * when it returns.
 */
#include "RttProxy.h"
#include "Loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes held in one direction before the relay stops reading that side.
constexpr std::size_t kMaxHeld = 4u << 20;

// Non-blocking mode is essential: one thread serves all the sockets, and the drain loop ends only
// when recv reports that nothing is left.
void prepareSocket(int fd)
{
    // Small requests go out at once: Nagle's wait would add to the link's own.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A piece as it was read, with the moment it may leave. sent marks how far a partial send got, so
// the next flush() goes on from there.
struct Chunk {
    Clock::time_point due;
    std::vector<char> bytes;
    std::size_t sent = 0;
};

// One direction of a connection: what was read from one side and waits
// for its moment to go to the other.
struct Direction {
    int from = -1;
    int to = -1;
    std::deque<Chunk> held;
    // Sum of the unsent bytes in held; readInto() adds to it and flush() subtracts, and run()
    // stops asking for input at kMaxHeld.
    std::size_t heldBytes = 0;
    bool ended = false;  // the sending side closed its half
    bool shut = false;   // and that was passed on
    // Set when the socket would take no more; run() then waits for POLLOUT rather than for a due
    // time.
    bool wantWrite = false;
};

// Owns both sockets and closes them in its destructor, so it must not be copied; the list in run()
// builds it in place and never moves it.
struct Connection {
    int client = -1;
    int server = -1;
    Direction up;    // client to server
    Direction down;  // server to client
    // The direction of the latest bytes, by which run() tells a new request from the rest of one,
    // and a first reply from more of it.
    enum class Last { Nothing, Up, Down } last = Last::Nothing;
    bool broken = false;
    bool silent = false; // open both sides, delivering nothing

    // Done when broken, when both halves' ends were passed on, or, if silenced, when both sides
    // have hung up.
    bool finished() const { return broken || (up.shut && down.shut) || (silent && client < 0 && server < 0); }
    // From now on nothing goes either way, not even what is already held.
    void silence()
    {
        silent = true;
        for (Direction* d : {&up, &down}) {
            d->held.clear();
            d->heldBytes = 0;
            d->wantWrite = false;
        }
    }
    ~Connection()
    {
        if (client >= 0)
            close(client);
        if (server >= 0)
            close(server);
    }
};

// A silenced side: what it sends is dropped; once it hangs up, the relay's
// end goes too, and the other side is not told.
void drainSilenced(int& fd, short ready)
{
    if (fd < 0 || !(ready & (POLLIN | POLLHUP | POLLERR)))
        return;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
    }
    // The descriptor is the connection's own, taken by reference: -1 makes poll skip it, lets
    // finished() see it gone and keeps the destructor from closing it twice.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        close(fd);
        fd = -1;
    }
}

// Reads what is there; false when the side closed or failed.
bool readInto(Direction& d, Clock::time_point due, bool& failed)
{
    char buffer[65536];
    const ssize_t n = recv(d.from, buffer, sizeof buffer, 0);
    if (n > 0) {
        d.held.push_back({due, std::vector<char>(buffer, buffer + n), 0});
        d.heldBytes += static_cast<std::size_t>(n);
        return true;
    }
    if (n == 0) {
        d.ended = true;
        return false;
    }
    // Nothing to read just now is no failure: the result is false but failed stays unset, so the
    // connection lives on.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        failed = true;
    return false;
}

// Sends every chunk whose moment has come; false on a failed side.
bool flush(Direction& d, Clock::time_point now)
{
    d.wantWrite = false;
    // Due times never decrease along the queue, so the first chunk that is not yet due ends the
    // work.
    while (!d.held.empty() && d.held.front().due <= now) {
        Chunk& c = d.held.front();
        const ssize_t n = send(d.to, c.bytes.data() + c.sent, c.bytes.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                d.wantWrite = true;
                return true;
            }
            return false;
        }
        c.sent += static_cast<std::size_t>(n);
        d.heldBytes -= static_cast<std::size_t>(n);
        if (c.sent == c.bytes.size())
            d.held.pop_front();
    }
    // The end of a stream is passed on only after its held bytes, or the receiver would lose the
    // tail. Only the write half is closed, so replies can still come the other way.
    if (d.held.empty() && d.ended && !d.shut) {
        shutdown(d.to, SHUT_WR);
        d.shut = true;
    }
    return true;
}

} // namespace

RttProxy::RttProxy(const std::string& targetHost, int targetPort, std::chrono::microseconds oneWayDelay,
                   std::chrono::seconds lifetime)
    : targetPort_(targetPort), delay_(oneWayDelay), deadline_(Clock::now() + lifetime)
{
    if (targetHost != "127.0.0.1" && targetHost != "localhost")
        throw std::invalid_argument("the relay only forwards to 127.0.0.1, not to " + targetHost);
    if (targetPort <= 0 || targetPort > 65535)
        throw std::invalid_argument("no such port: " + std::to_string(targetPort));
    if (oneWayDelay.count() < 0)
        throw std::invalid_argument("a delay cannot be negative");

    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(listener_, 16) != 0
        || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0
        || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        // The reason is kept before close() can overwrite errno. The destructor does not run after
        // a throw here, so the listener is closed by hand.
        const std::string why = std::strerror(errno);
        if (listener_ >= 0)
            close(listener_);
        throw std::runtime_error("the relay cannot listen on 127.0.0.1: " + why);
    }
    fcntl(listener_, F_SETFL, fcntl(listener_, F_GETFL) | O_NONBLOCK);
    // Binding to port 0 lets the system choose one; getsockname has put the choice in address.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

RttProxy::~RttProxy()
{
    // The flag is set before the wake, so the thread finds it when poll returns. The descriptors
    // are closed only after the join, because the thread uses them until then.
    stop_ = true;
    wake();
    thread_.join();
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

void RttProxy::setRequestObserver(RequestObserver observer)
{
    std::lock_guard lock(observerMutex_);
    observer_ = std::move(observer);
}

void RttProxy::cutAfterRoundTrip(long long k)
{
    // Arms a single cut: with k = 3 the first request seen once 3 round trips are counted is
    // dropped along with all connections; 0 hits the next request, and a negative k disarms.
    cutAt_ = k < 0 ? -1 : k;
}

void RttProxy::setRequestGate(RequestGate gate)
{
    std::lock_guard lock(observerMutex_);
    gate_ = std::move(gate);
}

void RttProxy::silenceAfterRoundTrip(long long k)
{
    silenceAt_ = k < 0 ? -1 : k;
}

long long RttProxy::silenceNow()
{
    return order(Order::Silence);
}

long long RttProxy::endSilenced()
{
    return order(Order::EndSilenced);
}

void RttProxy::wake()
{
    const char byte = 0;
    // A failed write on a full pipe does no harm: the bytes already in it wake the thread.
    [[maybe_unused]] const ssize_t n = write(wake_[1], &byte, 1);
}

// Hands one order to the relay thread and waits for its count. ordering_ lets one caller in at a
// time, since order_ holds a single order. If the relay ends first, the order is left undone and
// the result is 0.
long long RttProxy::order(Order what)
{
    std::lock_guard one(ordering_);
    std::unique_lock lock(orderMutex_);
    if (ended_)
        return 0; // the relay has stopped: nothing of it is open
    order_ = what;
    wake();
    orderDone_.wait(lock, [this] { return order_ == Order::None || ended_; });
    return order_ == Order::None ? orderCount_ : 0;
}

// Runs on the relay thread at the start of a request. The observer and gate are called here, so
// they hold up all traffic and must not call silenceNow() or endSilenced(), which wait for this
// same thread. A cut goes before a silence, which then stays armed.
RttProxy::Verdict RttProxy::letRequestThrough()
{
    const long long soFar = roundTrips_.load();
    bool forward = true;
    {
        std::lock_guard lock(observerMutex_);
        if (observer_)
            observer_(soFar);
        if (gate_)
            forward = gate_(soFar);
    }
    long long armed = cutAt_.load();
    // The exchange disarms the cut so that it strikes once; if another thread has just set a new
    // value, it fails and that value stays for a later request.
    if (armed >= 0 && soFar >= armed && cutAt_.compare_exchange_strong(armed, -1))
        forward = false;
    if (!forward)
        return Verdict::Cut;
    armed = silenceAt_.load();
    if (armed >= 0 && soFar >= armed && silenceAt_.compare_exchange_strong(armed, -1))
        return Verdict::Silence;
    return Verdict::Forward;
}

void RttProxy::run()
{
    std::list<Connection> connections;
    const auto takeOrder = [this](std::list<Connection>& open) {
        {
            std::lock_guard lock(orderMutex_);
            if (order_ == Order::None)
                return;
            orderCount_ = 0;
            for (Connection& c : open) {
                if (order_ == Order::Silence && !c.silent && !c.finished()) {
                    c.silence();
                    ++orderCount_;
                } else if (order_ == Order::EndSilenced && c.silent) {
                    c.broken = true; // closed on both sides as it goes
                    ++orderCount_;
                }
            }
            if (order_ == Order::Silence && orderCount_ > 0)
                ++silences_;
            order_ = Order::None;
        }
        orderDone_.notify_all();
    };
    std::vector<pollfd> fds;
    while (!stop_) {
        const auto now = Clock::now();
        if (now >= deadline_)
            break;

        // What to wait for, and until when.
        auto until = deadline_;
        fds.clear();
        fds.push_back({wake_[0], POLLIN, 0});
        fds.push_back({listener_, POLLIN, 0});
        for (Connection& c : connections) {
            if (c.silent) {
                // Still polled, only to drop what arrives and to notice a hang-up; a side already
                // closed is -1, which poll ignores.
                fds.push_back({c.client, POLLIN, 0});
                fds.push_back({c.server, POLLIN, 0});
                continue;
            }
            short clientEvents = 0, serverEvents = 0;
            if (!c.up.ended && c.up.heldBytes < kMaxHeld)
                clientEvents |= POLLIN;
            if (!c.down.ended && c.down.heldBytes < kMaxHeld)
                serverEvents |= POLLIN;
            if (c.up.wantWrite)
                serverEvents |= POLLOUT;
            if (c.down.wantWrite)
                clientEvents |= POLLOUT;
            // Wakes for the earliest chunk to fall due. A direction waiting for POLLOUT is left
            // out: its chunk is already due and would make the timeout zero, turning the loop into
            // a spin.
            for (const Direction* d : {&c.up, &c.down})
                if (!d->held.empty() && !d->wantWrite && d->held.front().due < until)
                    until = d->held.front().due;
            fds.push_back({c.client, clientEvents, 0});
            fds.push_back({c.server, serverEvents, 0});
        }
        // To the nanosecond: a millisecond's rounding on each turn would
        // lengthen the link noticeably.
        const auto wait = std::min<std::chrono::nanoseconds>(std::max(until - now, Clock::duration::zero()),
                                                            std::chrono::seconds(1));
        // Split into seconds and nanoseconds: 25 ms is 0 and 25000000. The cap of one second above
        // makes the loop look at its flag and deadline at least that often while idle.
        const timespec timeout{static_cast<time_t>(wait.count() / 1000000000), static_cast<long>(wait.count() % 1000000000)};
        if (ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR)
            break;
        if (stop_)
            break;

        const auto arrived = Clock::now();
        // Entries 0 and 1 are the pipe and the listener; the connections follow in list order, two
        // each, so the second one has 4 and 5. The list must not change between filling fds and
        // this loop.
        std::size_t i = 2;
        Verdict verdict = Verdict::Forward;
        for (Connection& c : connections) {
            const short clientReady = fds[i++].revents;
            const short serverReady = fds[i++].revents;
            if (c.silent) {
                drainSilenced(c.client, clientReady);
                drainSilenced(c.server, serverReady);
                continue;
            }
            bool failed = false;
            if (!c.up.ended && (clientReady & (POLLIN | POLLHUP | POLLERR))) {
                const bool request = c.last != Connection::Last::Up;
                if (readInto(c.up, arrived + delay_, failed) && request) {
                    c.last = Connection::Last::Up;
                    verdict = letRequestThrough();
                    // The request read stays unsent: every connection goes,
                    // or goes silent.
                    if (verdict != Verdict::Forward)
                        break;
                }
            }
            if (!c.down.ended && (serverReady & (POLLIN | POLLHUP | POLLERR))
                && readInto(c.down, arrived + delay_, failed)) {
                // Counts the first reply bytes after a request, however many pieces either came
                // in: up, up, down, down, up, down is 2. Bytes the server sends before any request
                // count nothing.
                if (c.last == Connection::Last::Up)
                    ++roundTrips_;
                c.last = Connection::Last::Down;
            }
            // A side that hung up after its last bytes takes nothing more.
            if ((c.up.ended && (clientReady & (POLLHUP | POLLERR)))
                || (c.down.ended && (serverReady & (POLLHUP | POLLERR))))
                failed = failed || (c.up.held.empty() && c.down.held.empty());
            // Read anew after the reads, so with a delay of zero the bytes just read are already
            // due and leave in this same turn.
            const auto later = Clock::now();
            if (failed || !flush(c.up, later) || !flush(c.down, later))
                c.broken = true;
        }
        if (verdict == Verdict::Cut) {
            ++cuts_; // counted before the clients can see it
            connections.clear();
        } else if (verdict == Verdict::Silence) {
            ++silences_;
            for (Connection& c : connections)
                c.silence();
        }
        // An order is done before the connections waiting to be accepted
        // are: those came after it.
        takeOrder(connections);
        // Erasing a connection closes both its sockets.
        connections.remove_if([](const Connection& c) { return c.finished(); });

        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    break;
                // Connected while still blocking, so the outcome is known at once. Opening a
                // connection is neither delayed nor counted as a round trip.
                const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in target = loopbackAddress(targetPort_);
                if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
                    // The client sees its connection closed, as with a server that is down.
                    if (server >= 0)
                        close(server);
                    close(client);
                    continue;
                }
                prepareSocket(client);
                prepareSocket(server);
                Connection& c = connections.emplace_back();
                c.client = client;
                c.server = server;
                c.up.from = client;
                c.up.to = server;
                c.down.from = server;
                c.down.to = client;
                ++connections_;
            }
        }
        if (fds[0].revents & POLLIN) {
            char drained[16];
            while (read(wake_[0], drained, sizeof drained) > 0) {
            }
        }
    }
    // Whatever is still open is cut: the clients see their links closed.
    {
        // Set under the lock, so a caller in order() either sees it before waiting or is woken by
        // the notification below.
        std::lock_guard lock(orderMutex_);
        ended_ = true;
    }
    orderDone_.notify_all();
}
