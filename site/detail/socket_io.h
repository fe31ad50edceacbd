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

enum class Event { kReadable, kWritable };
enum class Polled { kReady, kTimedOut, kInterrupted };

// Waits up to `milliseconds` for `event` (a close or an error counts as readable). Throws
// SocketError.
Polled Poll(Native socket, Event event, int milliseconds);

// The bytes the socket took or gave now: the count, 0 for a receive when the site closed the
// connection, -1 when it takes or has nothing now (or a signal came). Throws SocketError.
std::ptrdiff_t SendSome(Native socket, const char* data, std::size_t size);
std::ptrdiff_t ReceiveSome(Native socket, char* into, std::size_t size);

// The socket error raised for the system's error number `osError` (libcurl's
// CURLINFO_OS_ERRNO, errno, WSAGetLastError); `fallback` when the system named none.
SocketError FromSystem(long osError, int fallback);

} // namespace site::socket_io
