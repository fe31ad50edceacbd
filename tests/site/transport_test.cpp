// The connection's sending on a real loopback socket whose peer reads nothing: requests handed
// over beyond what the sockets hold must never hold the client, and what the peer answers must
// still be read while the rest waits to go.

#include "site/detail/transport.h"
#include "site/detail/wait_slices.h"

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// A listening socket on 127.0.0.1 whose accepted connection takes as little as the system lets
// it hold.
struct SilentPeer {
    Fd listener{::socket(AF_INET, SOCK_STREAM, 0)};
    int port = 0;

    SilentPeer() {
        const int small = 1024;
        ::setsockopt(listener.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener.get(), 1), 0);
        socklen_t size = sizeof address;
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    int Accept() const { return ::accept(listener.get(), nullptr, nullptr); }
};

TEST(Transport, SendNeverWaitsForAPeerThatReadsNothingAndItsAnswerIsStillRead) {
    SilentPeer peer;
    site::WaitSlices slices;
    site::Transport transport(slices);
    transport.Open("127.0.0.1", peer.port, 5s);
    const Fd accepted(peer.Accept());
    ASSERT_GE(accepted.get(), 0);

    // Far more than the two sockets' buffers hold while nothing reads them.
    const QByteArray requests(16 << 20, 'r');
    transport.Send(requests);
    ASSERT_GT(transport.Unsent(), 0u);

    ASSERT_EQ(::send(accepted.get(), "HTTP/1.1 200 OK\r\n", 17, 0), 17);
    ASSERT_TRUE(transport.WaitReadable(Clock::now() + 5s));
    char into[64];
    EXPECT_EQ(transport.Receive(into, sizeof into), 17);
    EXPECT_FALSE(transport.WaitReadable(Clock::now() + 50ms));
}

// An answer that keeps arriving must not hold back the requests behind it: each wait sends what
// the socket takes before it says the answer's bytes are there.
TEST(Transport, EveryWaitSendsWhatTheSocketTakesEvenWhileAnswersArrive) {
    SilentPeer peer;
    site::WaitSlices slices;
    site::Transport transport(slices);
    transport.Open("127.0.0.1", peer.port, 5s);
    const Fd accepted(peer.Accept());
    ASSERT_GE(accepted.get(), 0);
    transport.Send(QByteArray(16 << 20, 'r'));
    const std::size_t unsent = transport.Unsent();
    ASSERT_GT(unsent, 0u);

    // The peer reads what has reached it, so that the socket takes more, and answers.
    std::vector<char> sink(1 << 20);
    while (::recv(accepted.get(), sink.data(), sink.size(), MSG_DONTWAIT) > 0) {
    }
    std::this_thread::sleep_for(50ms); // the window's update reaches the client
    ASSERT_EQ(::send(accepted.get(), "HTTP/1.1 200 OK\r\n", 17, 0), 17);
    ASSERT_TRUE(transport.WaitReadable(Clock::now() + 5s));
    EXPECT_LT(transport.Unsent(), unsent);
}

} // namespace
