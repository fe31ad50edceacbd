#pragma once

// The scripted peer's socket calls, one form for POSIX and one for Winsock. A socket is an int
// here: Winsock's handles are small numbers in practice, as every Winsock program that keeps
// them in an int relies on.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace peer::socket_calls {

// A socket listening on 127.0.0.1 at a port of the system's choosing. Throws std::runtime_error.
int Listen(std::uint16_t& port);

// Wakes a Waiter's wait for a connection from another thread.
class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    void Wake();

private:
    friend int AcceptOrWake(int listener, const Waker& waker);
    struct State;
    std::unique_ptr<State> state_;
};

// A connection accepted on `listener`, or -1: -2 once `waker` woke.
int AcceptOrWake(int listener, const Waker& waker);

// Makes the system hold as little as it lets for what reaches `socket` unread; a listener's
// accepted connections take the listener's size.
void ShrinkReceiveBuffer(int socket);

bool SendAll(int socket, const std::string& bytes);
// The bytes that came: the count, 0 at the close or a failure; -1 when `wait` is false and
// nothing is there.
std::ptrdiff_t Receive(int socket, char* into, std::size_t size, bool wait);
// True when bytes or the close can be read within `milliseconds`.
bool WaitReadable(int socket, int milliseconds);

void Close(int socket);
// Closes with a reset (RST) rather than an orderly close.
void Reset(int socket);
// Ends both directions, which wakes a thread blocked in a receive on it.
void Shutdown(int socket);
// Ends the sending direction only (the client reads the close); receiving goes on.
void ShutdownSending(int socket);
// Sends every write at once instead of holding a small one back until the last is acknowledged
// (TCP_NODELAY), so that an answer leaves at the moment it is sent.
void SendAtOnce(int socket);

// Why a reset does not reach the client as a reset here, or null where it does: under Wine a
// connection the peer reset reads as closed in order (recv gives 0, where Windows and Linux
// report the reset), which a Linux peer's reset shows as well.
const char* ResetArrivesAsClose();

// How many descriptors (Windows: handles) the process holds open.
int OpenDescriptors();

// A port on 127.0.0.1 that nothing listens on (one the system gave and took back).
std::uint16_t UnusedPort();

// A listener whose queue of connections is full, so that the next connect's handshake gets no
// answer and the connect waits until its limit. Linux drops the handshake; Windows answers it
// with a reset (a refused connection) instead, so there Drops() is false and Why() says so.
class FullListener {
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    bool Drops() const { return drops_; }
    const char* Why() const { return why_; }
    std::uint16_t Port() const { return port_; }

private:
    int listen_ = -1;
    std::uint16_t port_ = 0;
    int fillers_[2] = {-1, -1};
    bool drops_ = false;
    const char* why_ = "";
};

} // namespace peer::socket_calls
