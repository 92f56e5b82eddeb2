// The relay that stands for a slow link: what it forwards arrives intact,
// it counts one round trip per turn from the client's traffic to the
// server's however the bytes are split, it forwards to nothing but the
// loopback address, and it cuts or silences the link when told.
#include "RttProxy.h"

#include "Loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

void sendAll(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        sent += static_cast<std::size_t>(n);
    }
}

std::string receive(int fd, std::size_t size)
{
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = recv(fd, bytes.data() + got, size - got, 0);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// A server on a loopback port that answers each request of a known size
// with its bytes reversed, sent in two pieces.
class ReversingServer {
public:
    ReversingServer(std::vector<std::size_t> requestSizes) : sizes_(std::move(requestSizes))
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopbackAddress(0);
        socklen_t len = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 1) != 0
            || getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            const int fd = accept(listener_, nullptr, nullptr);
            for (std::size_t size : sizes_) {
                std::string request = receive(fd, size);
                const std::string answer(request.rbegin(), request.rend());
                sendAll(fd, answer.substr(0, answer.size() / 2));
                sendAll(fd, answer.substr(answer.size() / 2));
            }
            close(fd);
        });
    }
    ~ReversingServer()
    {
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }

private:
    std::vector<std::size_t> sizes_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A server on a loopback port that answers every piece it reads with the
// same bytes, on any number of connections at once, and keeps how many
// bytes each connection brought.
class EchoServer {
public:
    EchoServer()
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopbackAddress(0);
        socklen_t len = sizeof a;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0
            || getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int fd = accept(listener_, nullptr, nullptr);
                if (fd < 0)
                    return;
                std::lock_guard lock(mutex_);
                open_.push_back(fd);
                served_.emplace_back([this, fd] { serve(fd); });
            }
        });
    }
    ~EchoServer()
    {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
        {
            // A connection a test left open ends here.
            std::lock_guard lock(mutex_);
            for (int fd : open_)
                shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : served_)
            t.join();
    }
    int port() const { return port_; }
    // Bytes each finished connection brought, in the order they ended.
    std::vector<std::size_t> received()
    {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void serve(int fd)
    {
        std::size_t got = 0;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
            got += static_cast<std::size_t>(n);
            sendAll(fd, std::string(buffer, static_cast<std::size_t>(n)));
        }
        std::lock_guard lock(mutex_);
        open_.erase(std::find(open_.begin(), open_.end(), fd));
        close(fd);
        received_.push_back(got);
    }

    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::size_t> received_;
    std::vector<std::thread> served_;
    std::thread thread_;
};

int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = loopbackAddress(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One request and its echo; false when the link closed instead.
bool roundTrip(int fd, const std::string& request)
{
    sendAll(fd, request);
    return receive(fd, request.size()) == request;
}

// What a client hears within ms: "bytes" when something came, "closed"
// when its link closed, "nothing" when it stayed open and silent.
std::string heardWithin(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) == 0)
        return "nothing";
    char byte = 0;
    return recv(fd, &byte, 1, MSG_DONTWAIT) > 0 ? "bytes" : "closed";
}

// Waits for the server to have seen COUNT connections end.
std::vector<std::size_t> receivedOnceEnded(EchoServer& server, std::size_t count)
{
    for (int i = 0; i < 500 && server.received().size() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server.received();
}

} // namespace

TEST(RttProxyTest, aCutDropsTheRequestAfterRoundTripKAndClosesBothSidesOnce)
{
    // k: the answers the client has had when its next request is dropped.
    for (long long k : {0LL, 1LL, 3LL}) {
        SCOPED_TRACE("cut after round trip " + std::to_string(k));
        EchoServer server;
        RttProxy proxy("127.0.0.1", server.port(), std::chrono::microseconds(1000));
        proxy.cutAfterRoundTrip(k);
        const int client = connectTo(proxy.port());
        ASSERT_GE(client, 0);
        for (long long i = 0; i < k; ++i)
            ASSERT_TRUE(roundTrip(client, "request " + std::to_string(i)));
        EXPECT_FALSE(roundTrip(client, "dropped")) << "the client's link closes";
        close(client);
        // The server never saw the dropped request, and its side was closed too.
        std::size_t before = 0;
        for (long long i = 0; i < k; ++i)
            before += ("request " + std::to_string(i)).size();
        EXPECT_EQ(receivedOnceEnded(server, 1), (std::vector<std::size_t>{before}));
        EXPECT_EQ(proxy.roundTrips(), k);
        EXPECT_EQ(proxy.cuts(), 1);

        // Once only: a new connection goes through, and its turns count on.
        const int again = connectTo(proxy.port());
        ASSERT_GE(again, 0);
        EXPECT_TRUE(roundTrip(again, "after"));
        EXPECT_TRUE(roundTrip(again, "and after"));
        close(again);
        EXPECT_EQ(proxy.roundTrips(), k + 2);
        EXPECT_EQ(proxy.cuts(), 1);
        EXPECT_EQ(proxy.connections(), 2);
    }
}

TEST(RttProxyTest, aSilencedLinkDeliversNothingEitherWayAndStaysOpenWhileNewConnectionsGetThrough)
{
    enum class End { RelayGone, EndSilenced };
    struct Case {
        const char* name;
        long long after; // silenced when a request starts after this round trip; -1: silenceNow
        End end;
    };
    for (const Case& c : {Case{"armed after round trip 0", 0, End::RelayGone},
                          Case{"armed after round trip 2", 2, End::EndSilenced},
                          Case{"silenced now", -1, End::RelayGone}}) {
        SCOPED_TRACE(c.name);
        EchoServer server;
        auto proxy = std::make_unique<RttProxy>("127.0.0.1", server.port(), std::chrono::microseconds(1000));
        // Two connections open when the link goes silent: the one whose
        // request meets it and one idle.
        const int busy = connectTo(proxy->port());
        const int idle = connectTo(proxy->port());
        ASSERT_GE(busy, 0);
        ASSERT_GE(idle, 0);
        // Open for the relay once it has accepted them: a connection still
        // in the listening queue when the link goes silent is a new one.
        for (int waited = 0; proxy->connections() < 2 && waited < 5000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(proxy->connections(), 2);
        std::size_t delivered = 0;
        const long long turns = c.after >= 0 ? c.after : 1;
        for (long long i = 0; i < turns; ++i) {
            const std::string request = "request " + std::to_string(i);
            ASSERT_TRUE(roundTrip(busy, request));
            delivered += request.size();
        }
        if (c.after >= 0) {
            proxy->silenceAfterRoundTrip(c.after);
            sendAll(busy, "lost");
        } else {
            EXPECT_EQ(proxy->silenceNow(), 2);
            sendAll(busy, "lost");
        }
        EXPECT_EQ(heardWithin(busy, 300), "nothing");
        sendAll(idle, "lost too");
        sendAll(busy, "and again");
        EXPECT_EQ(heardWithin(idle, 200), "nothing");
        EXPECT_EQ(heardWithin(busy, 200), "nothing");
        EXPECT_EQ(proxy->silences(), 1);
        EXPECT_EQ(proxy->roundTrips(), turns);
        // The server was not told of anything: its ends are open still.
        EXPECT_TRUE(server.received().empty());

        // A client that connects again gets through, and its turns count.
        const int again = connectTo(proxy->port());
        ASSERT_GE(again, 0);
        EXPECT_TRUE(roundTrip(again, "after"));
        EXPECT_EQ(proxy->roundTrips(), turns + 1);
        close(again);
        EXPECT_EQ(receivedOnceEnded(server, 1), (std::vector<std::size_t>{5}));
        EXPECT_EQ(proxy->silences(), 1);

        // The silenced connections are closed on both sides in the end, and
        // what was sent into the silence never reached the server.
        if (c.end == End::EndSilenced)
            EXPECT_EQ(proxy->endSilenced(), 2);
        else
            proxy.reset();
        EXPECT_EQ(heardWithin(busy, 5000), "closed");
        EXPECT_EQ(heardWithin(idle, 5000), "closed");
        auto ended = receivedOnceEnded(server, 3);
        std::vector<std::size_t> expected{0, 5, delivered};
        std::sort(ended.begin(), ended.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ended, expected);
        close(busy);
        close(idle);
    }
}

TEST(RttProxyTest, aSilencedLinkWhoseClientGoesAwayKeepsTheServersSideOpenUntilEnded)
{
    // A machine that dies behind a silent link: the server is not told,
    // whether the client's socket closes or is reset, until the relay is
    // told to end the link, as the server's TCP keepalive would.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "closed");
        EchoServer server;
        RttProxy proxy("127.0.0.1", server.port(), std::chrono::microseconds(1000));
        const int client = connectTo(proxy.port());
        ASSERT_GE(client, 0);
        ASSERT_TRUE(roundTrip(client, "before"));
        EXPECT_EQ(proxy.silenceNow(), 1);
        sendAll(client, "lost");
        if (reset) {
            const linger hardClose{1, 0};
            setsockopt(client, SOL_SOCKET, SO_LINGER, &hardClose, sizeof hardClose);
        }
        close(client);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(server.received().empty()) << "the server's side stays open";

        // Others get through meanwhile.
        const int other = connectTo(proxy.port());
        ASSERT_GE(other, 0);
        EXPECT_TRUE(roundTrip(other, "other"));
        close(other);
        EXPECT_EQ(receivedOnceEnded(server, 1), (std::vector<std::size_t>{5}));

        EXPECT_EQ(proxy.endSilenced(), 1);
        EXPECT_EQ(receivedOnceEnded(server, 2), (std::vector<std::size_t>{5, 6}));
        EXPECT_EQ(proxy.endSilenced(), 0);
    }
}

TEST(RttProxyTest, aGateSeesEachRequestBeforeItGoesOnAndCanDropIt)
{
    EchoServer server;
    RttProxy proxy("127.0.0.1", server.port(), std::chrono::microseconds(1000));
    std::vector<long long> seen;
    std::size_t serverHadAtGate = 99;
    proxy.setRequestGate([&](long long soFar) {
        seen.push_back(soFar);
        if (soFar < 2)
            return true;
        serverHadAtGate = server.received().size(); // the connection is still open
        return false;
    });
    const int client = connectTo(proxy.port());
    ASSERT_GE(client, 0);
    EXPECT_TRUE(roundTrip(client, "one"));
    EXPECT_TRUE(roundTrip(client, "two"));
    EXPECT_FALSE(roundTrip(client, "three"));
    close(client);
    EXPECT_EQ(receivedOnceEnded(server, 1), (std::vector<std::size_t>{6}));
    EXPECT_EQ(serverHadAtGate, 0u);
    EXPECT_EQ(seen, (std::vector<long long>{0, 1, 2}));
    EXPECT_EQ(proxy.roundTrips(), 2);
    EXPECT_EQ(proxy.cuts(), 1);
}

TEST(RttProxyTest, countsOneRoundTripPerTurnAndForwardsIntact)
{
    // Small requests and one of several megabytes, which the relay cannot
    // pass on in one piece.
    const std::vector<std::size_t> sizes{10, 3000, 5u << 20, 1};
    ReversingServer server(sizes);
    RttProxy proxy("127.0.0.1", server.port());
    std::vector<long long> requestsSeenAt;
    proxy.setRequestObserver([&](long long soFar) { requestsSeenAt.push_back(soFar); });

    const int client = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = loopbackAddress(proxy.port());
    ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::string request(sizes[i], '\0');
        for (std::size_t k = 0; k < request.size(); ++k)
            request[k] = static_cast<char>('a' + (k * 7 + i) % 26);
        // The request in two pieces, too.
        sendAll(client, request.substr(0, request.size() / 2));
        sendAll(client, request.substr(request.size() / 2));
        const std::string answer = receive(client, request.size());
        ASSERT_EQ(answer, std::string(request.rbegin(), request.rend())) << "request " << i;
        EXPECT_EQ(proxy.roundTrips(), static_cast<long long>(i + 1));
    }
    close(client);
    EXPECT_EQ(proxy.connections(), 1);
    EXPECT_EQ(requestsSeenAt, (std::vector<long long>{0, 1, 2, 3}));
}

TEST(RttProxyTest, forwardsOnlyToTheLoopbackAddress)
{
    for (const char* host : {"10.0.0.1", "192.168.1.10", "0.0.0.0", "example.com", "127.0.0.1.example.com", ""})
        EXPECT_THROW(RttProxy(host, 3050), std::invalid_argument) << host;
    EXPECT_NO_THROW(RttProxy("localhost", 3050));
}

TEST(RttProxyTest, aClientOfAServerThatIsDownSeesItsConnectionClosed)
{
    // A port that nothing listens on: taken and given back.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopbackAddress(0);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len), 0);
    close(probe);

    RttProxy proxy("127.0.0.1", ntohs(a.sin_port));
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = loopbackAddress(proxy.port());
    ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    char byte = 0;
    EXPECT_LE(recv(client, &byte, 1, 0), 0);
    close(client);
    EXPECT_EQ(proxy.roundTrips(), 0);
}
