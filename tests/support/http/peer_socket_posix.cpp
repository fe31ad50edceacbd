#include "peer_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace peer::socket_calls {

struct Waker::State {
    int pipe[2] = {-1, -1};
};

Waker::Waker() : state_(std::make_unique<State>()) {
    if (::pipe2(state_->pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("peer: pipe failed");
    }
}

Waker::~Waker() {
    ::close(state_->pipe[0]);
    ::close(state_->pipe[1]);
}

void Waker::Wake() {
    [[maybe_unused]] auto written = ::write(state_->pipe[1], "x", 1);
}

int Listen(std::uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        throw std::runtime_error("peer: socket failed");
    }
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        ::close(listener);
        throw std::runtime_error("peer: bind or listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

int AcceptOrWake(int listener, const Waker& waker) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {waker.state_->pipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
        return -1;
    }
    if (fds[1].revents != 0) {
        return -2;
    }
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

void ShrinkReceiveBuffer(int socket) {
    const int small = 1024;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
}

bool SendAll(int socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::ptrdiff_t Receive(int socket, char* into, std::size_t size, bool wait) {
    const ssize_t n = ::recv(socket, into, size, wait ? 0 : MSG_DONTWAIT);
    if (n < 0 && !wait && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return -1;
    }
    return n < 0 ? 0 : n;
}

bool WaitReadable(int socket, int milliseconds) {
    pollfd entry{socket, POLLIN, 0};
    return ::poll(&entry, 1, milliseconds) > 0;
}

void Close(int socket) {
    ::close(socket);
}

void Reset(int socket) {
    linger hard{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(socket);
}

void Shutdown(int socket) {
    ::shutdown(socket, SHUT_RDWR);
}

void ShutdownSending(int socket) {
    ::shutdown(socket, SHUT_WR);
}

void SendAtOnce(int socket) {
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

const char* ResetArrivesAsClose() {
    return nullptr;
}

int OpenDescriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

std::uint16_t UnusedPort() {
    std::uint16_t port = 0;
    ::close(Listen(port));
    return port;
}

FullListener::FullListener() : listen_(::socket(AF_INET, SOCK_STREAM, 0)), drops_(true) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listen_, 0);
    socklen_t length = sizeof address;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    for (int& filler : fillers_) {
        // The second one's handshake is dropped already: it must not block here.
        filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
}

FullListener::~FullListener() {
    for (const int filler : fillers_) {
        ::close(filler);
    }
    ::close(listen_);
}

} // namespace peer::socket_calls
