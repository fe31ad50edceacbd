/*
 * Opens a TCP connection through libcurl, then sends and receives on its socket directly with
 * poll, send and recv. Open must succeed before Send, WaitReadable or Receive, which all use the
 * socket it stores. Failures from the system and from libcurl both leave as SocketError, numbered
 * from the one table where it has a match. The curl handle owns the socket, so the two are set and
 * dropped together.
 */
#include "site/transport.h"

#include "site/site_errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>

namespace site {

namespace {

// Raised for failures that name no socket error of their own.
constexpr int kConnectionAborted = 10053;

// Turns the system's errno into the numbers the user sees. Zero means no cause was recorded, so
// the caller's fallback decides. An unlisted errno keeps its own number and takes the system's
// text, with a full stop added to match the table's style.
SocketError FromErrno(long osError, int fallback) {
    switch (osError) {
    case ECONNREFUSED:
        return SocketError::FromNumber(kConnectionRefused);
    case ETIMEDOUT:
        return SocketError::FromNumber(kConnectionTimedOut);
    case ECONNRESET:
    case EPIPE:
        return SocketError::FromNumber(kConnectionReset);
    case ENETDOWN:
        return SocketError::FromNumber(10050);
    case ENETUNREACH:
        return SocketError::FromNumber(10051);
    case ENETRESET:
        return SocketError::FromNumber(10052);
    case ECONNABORTED:
        return SocketError::FromNumber(10053);
    case EHOSTDOWN:
        return SocketError::FromNumber(10064);
    case EHOSTUNREACH:
        return SocketError::FromNumber(10065);
    case 0:
        return SocketError::FromNumber(fallback);
    default:
        return SocketError(static_cast<int>(osError),
                           std::string(std::strerror(static_cast<int>(osError))) + '.');
    }
}

// Must run while the handle is alive, since the errno behind the failure is read from it.
[[noreturn]] void RaiseConnectFailure(CURL* curl, CURLcode code) {
    long osError = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_URL_MALFORMAT:
        throw SocketError::FromNumber(kHostNotFound);
    case CURLE_COULDNT_CONNECT:
        throw FromErrno(osError, kConnectionRefused);
    case CURLE_OPERATION_TIMEDOUT:
        throw SocketError::FromNumber(kConnectionTimedOut);
    default:
        throw FromErrno(osError, kConnectionAborted);
    }
}

// Rounds up so that 0.4 ms left polls for 1 ms instead of spinning on 0. A deadline already past
// gives 0, and the upper clamp keeps the value within an int.
int Milliseconds(Transport::Clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Transport::Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
}

// Waits for `events` on `fd` until `deadline`; false when it came first.
bool Wait(int fd, short events, Transport::Clock::time_point deadline) {
    // Each round computes the time left again, so a signal that interrupts poll cannot extend the
    // deadline.
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, Milliseconds(deadline));
        // Errors and hang-ups count as ready too; the send or recv that follows then reports them.
        if (ready > 0)
            return true;
        if (ready == 0) {
            if (Transport::Clock::now() >= deadline)
                return false;
        } else if (errno != EINTR) {
            throw FromErrno(errno, kConnectionAborted);
        }
    }
}

} // namespace

void Transport::CurlCleanup::operator()(CURL* handle) const {
    curl_easy_cleanup(handle);
}

Transport::Transport() = default;
Transport::~Transport() = default;

void Transport::Open(const QByteArray& host, int port, std::chrono::milliseconds timeout) {
    Close();
    // Held locally until the connection is complete, so a throw below frees the handle and leaves
    // the transport closed.
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    if (!curl)
        throw SocketError::FromNumber(kConnectionAborted);
    QByteArray url("http://");
    url.append(host).append(':').append(QByteArray::number(port)).append('/');
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // Makes curl_easy_perform stop once connected, with no request sent.
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    // No proxy, whatever the environment says.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK)
        RaiseConnectFailure(h, code);
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD)
        throw SocketError::FromNumber(kConnectionAborted);
    curl_ = std::move(curl);
    socket_ = socket;
}

void Transport::Close() {
    // Cleaning up the handle closes the socket as well. Closing the descriptor separately could
    // hit one the process has since reused.
    curl_.reset();
    socket_ = -1;
}

bool Transport::LooksReusable() const {
    if (socket_ < 0)
        return false;
    pollfd entry{socket_, POLLIN, 0};
    // Only "no event" counts as reusable: unread bytes, a close by the site and a failing poll all
    // give another result.
    return ::poll(&entry, 1, 0) == 0;
}

void Transport::Send(const QByteArray& bytes, Clock::time_point deadline) {
    const char* data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        // MSG_NOSIGNAL makes a broken connection return EPIPE, reported as a connection reset,
        // instead of raising SIGPIPE. The socket does not block, so a full send buffer shows as
        // EAGAIN, and only then does the deadline matter.
        const ssize_t sent = ::send(socket_, data, left, MSG_NOSIGNAL);
        if (sent > 0) {
            data += sent;
            left -= static_cast<std::size_t>(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!Wait(socket_, POLLOUT, deadline))
                throw SocketError::FromNumber(kConnectionTimedOut);
        } else if (sent < 0 && errno != EINTR) {
            throw FromErrno(errno, kConnectionAborted);
        }
    }
}

bool Transport::WaitReadable(Clock::time_point deadline) const {
    return Wait(socket_, POLLIN, deadline);
}

std::ptrdiff_t Transport::Receive(char* into, std::size_t size) {
    for (;;) {
        // The size must be above zero, as a zero-length read also returns 0 and would look like
        // the site's close.
        const ssize_t got = ::recv(socket_, into, size, 0);
        if (got >= 0)
            return got;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return -1;
        if (errno != EINTR)
            throw FromErrno(errno, kConnectionAborted);
    }
}

} // namespace site
