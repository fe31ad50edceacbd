#include "peer_socket.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace peer::socket_calls {
namespace {

// Winsock is started once for the process, before the first peer's socket.
struct Winsock {
    Winsock() {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
};

void StartWinsock() {
    static Winsock winsock;
}

SOCKET Native(int socket) {
    return static_cast<SOCKET>(socket);
}

int Clamped(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

// How often the accept loop looks whether it was woken (Winsock has no pipe to wait on beside
// the listening socket), and a waiting receive whether its socket was shut down (a shutdown
// from another thread does not end a blocked recv under Wine).
constexpr int kWakeLookMs = 20;

// The sockets shut down and not yet closed.
class ShutSockets {
public:
    void Add(int socket) {
        const std::lock_guard lock(mutex_);
        shut_.insert(socket);
    }
    void Remove(int socket) {
        const std::lock_guard lock(mutex_);
        shut_.erase(socket);
    }
    bool Has(int socket) const {
        const std::lock_guard lock(mutex_);
        return shut_.contains(socket);
    }

private:
    mutable std::mutex mutex_;
    std::set<int> shut_;
};

ShutSockets& Shut() {
    static ShutSockets shut;
    return shut;
}

} // namespace

struct Waker::State {
    std::atomic<bool> woken{false};
};

Waker::Waker() : state_(std::make_unique<State>()) {}
Waker::~Waker() = default;

void Waker::Wake() {
    state_->woken = true;
}

int Listen(std::uint16_t& port) {
    StartWinsock();
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET) {
        throw std::runtime_error("peer: socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0) {
        ::closesocket(listener);
        throw std::runtime_error("peer: bind or listen failed");
    }
    int length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return static_cast<int>(listener);
}

int AcceptOrWake(int listener, const Waker& waker) {
    for (;;) {
        if (waker.state_->woken) {
            return -2;
        }
        WSAPOLLFD entry{Native(listener), POLLRDNORM, 0};
        const int ready = WSAPoll(&entry, 1, kWakeLookMs);
        if (ready < 0) {
            return -1;
        }
        if (ready > 0) {
            const SOCKET accepted = ::accept(Native(listener), nullptr, nullptr);
            return accepted == INVALID_SOCKET ? -1 : static_cast<int>(accepted);
        }
    }
}

void ShrinkReceiveBuffer(int socket) {
    const int small = 1024;
    ::setsockopt(Native(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small),
                 sizeof small);
}

bool SendAll(int socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = ::send(Native(socket), bytes.data() + sent, Clamped(bytes.size() - sent), 0);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::ptrdiff_t Receive(int socket, char* into, std::size_t size, bool wait) {
    for (;;) {
        // Winsock's recv has no flag for a single call that does not wait: a poll asks first.
        if (!wait && !WaitReadable(socket, 0)) {
            return -1;
        }
        while (wait && !WaitReadable(socket, kWakeLookMs)) {
            if (Shut().Has(socket)) {
                return 0;
            }
        }
        // Under Wine a connection whose client was killed can poll readable with nothing to
        // read, and a recv on it would then wait for good: the recv itself does not wait.
        u_long nonBlocking = 1;
        ::ioctlsocket(Native(socket), FIONBIO, &nonBlocking);
        const int n = ::recv(Native(socket), into, Clamped(size), 0);
        const int error = ::WSAGetLastError();
        nonBlocking = 0;
        ::ioctlsocket(Native(socket), FIONBIO, &nonBlocking);
        if (n >= 0 || error != WSAEWOULDBLOCK) {
            return n < 0 ? 0 : n;
        }
        if (!wait) {
            return -1;
        }
        if (Shut().Has(socket)) {
            return 0;
        }
        // Such a connection keeps polling readable: the next look comes a slice later.
        ::Sleep(kWakeLookMs);
    }
}

bool WaitReadable(int socket, int milliseconds) {
    WSAPOLLFD entry{Native(socket), POLLRDNORM, 0};
    return WSAPoll(&entry, 1, milliseconds) > 0;
}

void Close(int socket) {
    Shut().Remove(socket);
    ::closesocket(Native(socket));
}

void Reset(int socket) {
    linger hard{1, 0};
    ::setsockopt(Native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
                 sizeof hard);
    Shut().Remove(socket);
    ::closesocket(Native(socket));
}

void Shutdown(int socket) {
    Shut().Add(socket);
    ::shutdown(Native(socket), SD_BOTH);
}

void ShutdownSending(int socket) {
    ::shutdown(Native(socket), SD_SEND);
}

void SendAtOnce(int socket) {
    const BOOL on = TRUE;
    ::setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                 sizeof on);
}

const char* ResetArrivesAsClose() {
    // Wine's ntdll names its version; Windows' does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr) {
        return "under Wine a reset connection reads as closed in order (recv gives 0, not "
               "WSAECONNRESET)";
    }
    return nullptr;
}

int OpenDescriptors() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return static_cast<int>(count);
}

std::uint16_t UnusedPort() {
    std::uint16_t port = 0;
    Close(Listen(port));
    return port;
}

FullListener::FullListener()
    : drops_(false), why_("Windows refuses a connection its full queue cannot take; it never "
                          "leaves the handshake unanswered") {}

FullListener::~FullListener() = default;

} // namespace peer::socket_calls
