#include "site/detail/transport.h"

#include "site/site_errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <utility>

namespace site {

namespace {

// The operating system's error numbers and the socket errors they are raised as.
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

// `fallback` when the system named no error; the system's own number and text for one the table
// does not know.
SocketError FromErrno(long osError, int fallback) {
    if (osError == 0) {
        return SocketError::FromNumber(fallback);
    }
    for (const auto& [os, number] : kErrnoNumbers) {
        if (os == osError) {
            return SocketError::FromNumber(number);
        }
    }
    return SocketError(static_cast<int>(osError),
                       std::string(std::strerror(static_cast<int>(osError))) + '.');
}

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

int Milliseconds(Transport::Clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Transport::Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
}

} // namespace

Transport::Connection::Connection() : multi(curl_multi_init()), easy(curl_easy_init()) {}

Transport::Connection::~Connection() {
    if (added) {
        curl_multi_remove_handle(multi, easy);
    }
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
}

Transport::Transport(WaitSlices& slices) : slices_(slices) {}
Transport::~Transport() = default;

void Transport::Open(const QByteArray& host, int port, std::chrono::milliseconds timeout) {
    Close();
    auto connection = std::make_unique<Connection>();
    if (connection->multi == nullptr || connection->easy == nullptr) {
        throw SocketError::FromNumber(kConnectionAborted);
    }
    QByteArray url("http://");
    url.append(host).append(':').append(QByteArray::number(port)).append('/');
    CURL* h = connection->easy;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    // No proxy, whatever the environment says.
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    if (curl_multi_add_handle(connection->multi, h) != CURLM_OK) {
        throw SocketError::FromNumber(kConnectionAborted);
    }
    connection->added = true;
    // libcurl keeps the connect timeout and wakes for it; each poll ends at the hook's next call
    // at the latest, and after a second otherwise, as libcurl's own blocking connect does.
    for (;;) {
        int running = 0;
        if (curl_multi_perform(connection->multi, &running) != CURLM_OK) {
            throw SocketError::FromNumber(kConnectionAborted);
        }
        if (running == 0) {
            break;
        }
        const int slice = Milliseconds(slices_.SliceEnd(Clock::now() + std::chrono::seconds(1)));
        if (curl_multi_poll(connection->multi, nullptr, 0, slice, nullptr) != CURLM_OK) {
            throw SocketError::FromNumber(kConnectionAborted);
        }
        slices_.Tick(Clock::now());
    }
    int queued = 0;
    const CURLMsg* message = curl_multi_info_read(connection->multi, &queued);
    if (message == nullptr || message->msg != CURLMSG_DONE) {
        throw SocketError::FromNumber(kConnectionAborted);
    }
    const CURLcode code = message->data.result;
    if (code != CURLE_OK) {
        RaiseConnectFailure(h, code);
    }
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(h, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
        socket == CURL_SOCKET_BAD) {
        throw SocketError::FromNumber(kConnectionAborted);
    }
    connection_ = std::move(connection);
    socket_ = socket;
}

void Transport::Close() {
    connection_.reset();
    socket_ = -1;
    outbox_.clear();
    outboxSent_ = 0;
}

bool Transport::Flush(int& osError) {
    while (outboxSent_ < static_cast<std::size_t>(outbox_.size())) {
        const ssize_t sent =
            ::send(socket_, outbox_.constData() + outboxSent_,
                   static_cast<std::size_t>(outbox_.size()) - outboxSent_, MSG_NOSIGNAL);
        if (sent > 0) {
            outboxSent_ += static_cast<std::size_t>(sent);
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        } else if (sent < 0 && errno != EINTR) {
            osError = errno;
            outbox_.clear();
            outboxSent_ = 0;
            return false;
        }
    }
    outbox_.clear();
    outboxSent_ = 0;
    return true;
}

void Transport::Send(const QByteArray& bytes) {
    outbox_ += bytes;
    int osError = 0;
    if (!Flush(osError)) {
        throw FromErrno(osError, kConnectionAborted);
    }
}

// The deadline stays where it is, however long the hook takes. What is still to be sent goes
// first, each time: an answer that keeps arriving must not hold back the requests behind it.
bool Transport::WaitReadable(Clock::time_point deadline) {
    for (;;) {
        int osError = 0;
        if (Unsent() > 0) {
            Flush(osError);
        }
        const bool sending = Unsent() > 0;
        pollfd entry{socket_, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        const int ready = ::poll(&entry, 1, Milliseconds(slices_.SliceEnd(deadline)));
        if (ready > 0 && (entry.revents & ~POLLOUT) != 0) {
            return true;
        }
        if (ready >= 0) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                return false;
            }
            slices_.Tick(now);
        } else if (errno != EINTR) {
            throw FromErrno(errno, kConnectionAborted);
        }
    }
}

bool Transport::LooksReusable() const {
    if (socket_ < 0) {
        return false;
    }
    pollfd entry{socket_, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
}

std::ptrdiff_t Transport::Receive(char* into, std::size_t size) {
    for (;;) {
        const ssize_t got = ::recv(socket_, into, size, 0);
        if (got >= 0) {
            return got;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return -1;
        }
        if (errno != EINTR) {
            throw FromErrno(errno, kConnectionAborted);
        }
    }
}

} // namespace site
