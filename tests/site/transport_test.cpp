// The connection's sending on a real loopback socket whose peer reads nothing: requests handed
// over beyond what the sockets hold must never hold the client, and what the peer answers must
// still be read while the rest waits to go.

#include "peer_socket.h"
#include "site/detail/transport.h"
#include "site/detail/wait_slices.h"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace calls = peer::socket_calls;

// One of the peer's sockets, closed with its owner.
class Socket {
public:
    explicit Socket(int socket) : socket_(socket) {}
    ~Socket() {
        if (socket_ >= 0) {
            calls::Close(socket_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return socket_; }

private:
    int socket_;
};

// A listening socket on 127.0.0.1 whose accepted connection takes as little as the system lets
// it hold.
struct SilentPeer {
    std::uint16_t port = 0;
    Socket listener{calls::Listen(port)};

    SilentPeer() { calls::ShrinkReceiveBuffer(listener.get()); }
    int Accept() const {
        const calls::Waker never;
        return calls::AcceptOrWake(listener.get(), never);
    }
};

// A connection to the silent peer, with far more requests handed over than the two sockets'
// buffers hold while nothing reads them.
class Transport : public testing::Test {
protected:
    void SetUp() override {
        transport.Open("127.0.0.1", peer.port, 5s);
        accepted = std::make_unique<Socket>(peer.Accept());
        ASSERT_GE(accepted->get(), 0);
        transport.Send(QByteArray(16 << 20, 'r'));
        ASSERT_GT(transport.Unsent(), 0u);
    }
    void Answer() const { ASSERT_TRUE(calls::SendAll(accepted->get(), "HTTP/1.1 200 OK\r\n")); }

    SilentPeer peer;
    site::WaitSlices slices;
    site::Transport transport{slices};
    std::unique_ptr<Socket> accepted;
};

TEST_F(Transport, SendNeverWaitsForAPeerThatReadsNothingAndItsAnswerIsStillRead) {
    Answer();
    ASSERT_TRUE(transport.WaitReadable(Clock::now() + 5s));
    char into[64];
    EXPECT_EQ(transport.Receive(into, sizeof into), 17);
    EXPECT_FALSE(transport.WaitReadable(Clock::now() + 50ms));
}

// An answer that keeps arriving must not hold back the requests behind it: each wait sends what
// the socket takes before it says the answer's bytes are there.
TEST_F(Transport, EveryWaitSendsWhatTheSocketTakesEvenWhileAnswersArrive) {
    const std::size_t unsent = transport.Unsent();
    // The peer reads what has reached it, so that the socket takes more, and answers.
    std::vector<char> sink(1 << 20);
    while (calls::Receive(accepted->get(), sink.data(), sink.size(), false) > 0) {
    }
    std::this_thread::sleep_for(50ms); // the window's update reaches the client
    Answer();
    ASSERT_TRUE(transport.WaitReadable(Clock::now() + 5s));
    EXPECT_LT(transport.Unsent(), unsent);
}

} // namespace
