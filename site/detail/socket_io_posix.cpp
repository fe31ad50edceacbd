/*
 * Wraps poll, send and recv for one connected socket and turns errno into the program's socket
 * errors. Poll tells what the socket is ready for; SendSome and ReceiveSome then move what it
 * takes or holds at that moment. A refused send hands its error number back to the caller, while
 * failures in Poll and ReceiveSome are thrown through FromSystem.
 */
#include "site/detail/socket_io.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <utility>

namespace site::socket_io {

namespace {

// errno's numbers and the socket errors they are raised as.
constexpr std::pair<long, int> kErrnoNumbers[] = {
    {ECONNREFUSED, kConnectionRefused},
    {ETIMEDOUT, kConnectionTimedOut},
    {ECONNRESET, kConnectionReset},
    {EPIPE, kConnectionReset},
    {ENETDOWN, kNetworkDown},
    {ENETUNREACH, kNetworkUnreachable},
    {ENETRESET, kNetworkReset},
    {ECONNABORTED, kConnectionAborted},
    {EHOSTDOWN, kHostDown},
    {EHOSTUNREACH, kHostUnreachable},
};

} // namespace

// The system's own number and text for an error the table does not know.
SocketError FromSystem(long osError, int fallback) {
    if (osError == 0) {
        return SocketError::FromNumber(fallback);
    }
    // Two numbers may share one error: EPIPE and ECONNRESET both come out as kConnectionReset.
    for (const auto& [os, number] : kErrnoNumbers) {
        if (os == osError) {
            return SocketError::FromNumber(number);
        }
    }
    return SocketError(static_cast<int>(osError),
                       std::string(std::strerror(static_cast<int>(osError))) + '.');
}

Polled Poll(Native socket, bool writable, int milliseconds) {
    pollfd entry{socket, static_cast<short>(POLLIN | (writable ? POLLOUT : 0)), 0};
    const int ready = ::poll(&entry, 1, milliseconds);
    if (ready > 0) {
        // Anything besides POLLOUT counts as readable, also POLLHUP and POLLERR, which poll
        // reports unasked: POLLOUT with POLLHUP gives kReadable, so the next receive meets the
        // close or the error.
        return (entry.revents & ~POLLOUT) != 0 ? Polled::kReadable : Polled::kWritable;
    }
    if (ready == 0) {
        return Polled::kTimedOut;
    }
    if (errno == EINTR) {
        return Polled::kInterrupted;
    }
    throw FromSystem(errno, kConnectionAborted);
}

std::ptrdiff_t SendSome(Native socket, const char* data, std::size_t size, long& osError) {
    for (;;) {
        // Without MSG_NOSIGNAL a send to a closed peer would raise SIGPIPE, which ends the process
        // by default; with it the send fails with EPIPE.
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent >= 0) {
            return sent;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return kWouldBlock;
        }
        if (errno != EINTR) {
            osError = errno;
            return kRefused;
        }
    }
}

std::ptrdiff_t ReceiveSome(Native socket, char* into, std::size_t size) {
    for (;;) {
        const ssize_t got = ::recv(socket, into, size, 0);
        if (got >= 0) {
            return got;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return -1;
        }
        if (errno != EINTR) {
            throw FromSystem(errno, kConnectionAborted);
        }
    }
}

} // namespace site::socket_io
