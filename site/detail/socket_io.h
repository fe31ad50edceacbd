#pragma once

// The connected socket's system calls, one form for POSIX and one for Winsock, so the transport
// reads the same on both: wait for an event, send and receive what the socket takes now, and the
// socket error a system error number is raised as.

#include "site/site_errors.h"

#include <cstddef>
#include <cstdint>

namespace site::socket_io {

#ifdef _WIN32
using Native = std::uintptr_t; // SOCKET
#else
using Native = int;
#endif
// INVALID_SOCKET and -1 alike.
inline constexpr Native kNone = static_cast<Native>(-1);

// What a wait found: the socket can be read (bytes, the close or an error), can only be
// written, or neither before the time was up; or a signal cut the wait short.
enum class Polled { kReadable, kWritable, kTimedOut, kInterrupted };

// Waits up to `milliseconds` until the socket can be read, or also written when `writable`.
// Throws SocketError.
Polled Poll(Native socket, bool writable, int milliseconds);

// SendSome's results besides a count.
inline constexpr std::ptrdiff_t kWouldBlock = -1; // the socket takes nothing now
inline constexpr std::ptrdiff_t kRefused = -2;    // the system refused: `osError` says why

// The bytes the socket took now, or kWouldBlock, or kRefused with the system's error number.
std::ptrdiff_t SendSome(Native socket, const char* data, std::size_t size, long& osError);

// The bytes that came: the count, 0 when the site closed the connection, -1 when nothing is
// there yet. Throws SocketError.
std::ptrdiff_t ReceiveSome(Native socket, char* into, std::size_t size);

// The socket error raised for the system's error number `osError` (libcurl's
// CURLINFO_OS_ERRNO, errno, WSAGetLastError); `fallback` when the system named none.
SocketError FromSystem(long osError, int fallback);

} // namespace site::socket_io
