/*
 * Waits, sends and receives on one connected Winsock socket and turns Winsock error numbers into
 * socket errors. The numbers come from WSAGetLastError, not errno, and are fetched right after the
 * failing call, before another call can replace them. Poll and ReceiveSome throw theirs, while
 * SendSome returns its number through `osError`.
 */
#include "site/detail/socket_io.h"

#include <algorithm>
#include <climits>
#include <string>
// winsock2.h brings windows.h, after its own declarations.
#include <winsock2.h>

namespace site::socket_io {

namespace {

// The system's text for a Winsock error, as UTF-8 without its line end.
std::string SystemText(DWORD number) {
    wchar_t* buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address in
    // `buffer`, hence the cast; LocalFree below releases it. On failure the length is 0 and the
    // fixed text at the end is returned.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, number, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length > 0) {
        // This call only measures. With an explicit length no terminating null is counted, so
        // `text` gets exactly the bytes the second call writes.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr,
                                              0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(bytes));
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), bytes,
                            nullptr, nullptr);
    }
    LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text.empty() ? std::string("Unknown socket error.") : text;
}

// Winsock takes lengths as int: a size of 3,000,000,000 is cut to 2,147,483,647, and the returned
// count tells the caller how much was moved.
int Clamped(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

} // namespace

// Winsock's numbers are the socket errors' own: a listed one keeps its text, another gets the
// system's.
SocketError FromSystem(long osError, int fallback) {
    if (osError == 0) {
        return SocketError::FromNumber(fallback);
    }
    if (SocketError::Lists(static_cast<int>(osError))) {
        return SocketError::FromNumber(static_cast<int>(osError));
    }
    return SocketError(static_cast<int>(osError), SystemText(static_cast<DWORD>(osError)));
}

Polled Poll(Native socket, bool writable, int milliseconds) {
    WSAPOLLFD entry{static_cast<SOCKET>(socket),
                    static_cast<SHORT>(POLLRDNORM | (writable ? POLLWRNORM : 0)), 0};
    const int ready = WSAPoll(&entry, 1, milliseconds);
    if (ready > 0) {
        // An error or hang-up flag counts as readable even beside POLLWRNORM, so the next receive
        // reports it.
        return (entry.revents & ~POLLWRNORM) != 0 ? Polled::kReadable : Polled::kWritable;
    }
    if (ready == 0) {
        return Polled::kTimedOut;
    }
    const int error = WSAGetLastError();
    if (error == WSAEINTR) {
        return Polled::kInterrupted;
    }
    throw FromSystem(error, kConnectionAborted);
}

std::ptrdiff_t SendSome(Native socket, const char* data, std::size_t size, long& osError) {
    const int sent = ::send(static_cast<SOCKET>(socket), data, Clamped(size), 0);
    if (sent != SOCKET_ERROR) {
        return sent;
    }
    const int error = WSAGetLastError();
    // An interrupted send is not retried here: it looks like a full socket, and the caller offers
    // the same bytes again later.
    if (error == WSAEWOULDBLOCK || error == WSAEINTR) {
        return kWouldBlock;
    }
    osError = error;
    return kRefused;
}

std::ptrdiff_t ReceiveSome(Native socket, char* into, std::size_t size) {
    for (;;) {
        const int got = ::recv(static_cast<SOCKET>(socket), into, Clamped(size), 0);
        if (got != SOCKET_ERROR) {
            return got;
        }
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            return -1;
        }
        if (error != WSAEINTR) {
            throw FromSystem(error, kConnectionAborted);
        }
    }
}

} // namespace site::socket_io
