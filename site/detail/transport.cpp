/*
 * Opens a connection through libcurl, then sends and receives on its raw socket. Open must succeed
 * before Send, WaitReadable or Receive. Send queues bytes in the outbox and Flush pushes out what
 * the socket takes; WaitReadable sends the rest while it waits for an answer. The waits in Open
 * and WaitReadable are cut into slices by `slices_`, whose Tick runs between them. Close drops the
 * connection and its unsent bytes together, so a new connection starts with an empty outbox.
 */
#include "site/detail/transport.h"

#include "site/site_errors.h"

#include <algorithm>
#include <curl/curl.h>
#include <utility>

namespace site {

namespace {

// `osError` stays 0 when libcurl has no system error, and FromSystem then uses the fallback given
// here: a failed connect without a number becomes kConnectionRefused.
[[noreturn]] void RaiseConnectFailure(CURL* curl, CURLcode code) {
    long osError = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_URL_MALFORMAT:
        throw SocketError::FromNumber(kHostNotFound);
    case CURLE_COULDNT_CONNECT:
        throw socket_io::FromSystem(osError, kConnectionRefused);
    case CURLE_OPERATION_TIMEDOUT:
        throw SocketError::FromNumber(kConnectionTimedOut);
    default:
        throw socket_io::FromSystem(osError, kConnectionAborted);
    }
}

// Rounded up, so 0.3 ms left waits 1 ms instead of spinning on zero waits. A deadline already past
// gives 0, since a negative time could make a poll wait without end. The cap of 1 << 30, about 12
// days, fits an int.
int Milliseconds(Transport::Clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Transport::Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
}

} // namespace

Transport::Connection::Connection() : multi(curl_multi_init()), easy(curl_easy_init()) {}

Transport::Connection::~Connection() {
    // The easy handle must leave the multi handle before either is freed; `added` is false when
    // Open failed before joining them.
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
    // Held locally until the connect has succeeded: a throw on the way frees both handles and
    // leaves the transport closed.
    auto connection = std::make_unique<Connection>();
    if (connection->multi == nullptr || connection->easy == nullptr) {
        throw SocketError::FromNumber(kConnectionAborted);
    }
    QByteArray url("http://");
    url.append(host).append(':').append(QByteArray::number(port)).append('/');
    CURL* h = connection->easy;
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    // libcurl only connects and sends no request. The socket remains libcurl's, so the handles
    // must live as long as it is in use.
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
        // Nothing running means the connect has ended, well or badly; the message read after the
        // loop tells which.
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
    socket_ = static_cast<socket_io::Native>(socket);
}

void Transport::Close() {
    connection_.reset();
    socket_ = socket_io::kNone;
    outbox_.clear();
    outboxSent_ = 0;
}

bool Transport::Flush(long& osError) {
    while (outboxSent_ < static_cast<std::size_t>(outbox_.size())) {
        const std::ptrdiff_t sent =
            socket_io::SendSome(socket_, outbox_.constData() + outboxSent_,
                                static_cast<std::size_t>(outbox_.size()) - outboxSent_, osError);
        if (sent > 0) {
            outboxSent_ += static_cast<std::size_t>(sent);
        } else if (sent == socket_io::kWouldBlock) {
            // True even with bytes left over: `outboxSent_` marks where the next Flush goes on.
            return true;
        } else if (sent == socket_io::kRefused) {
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
    long osError = 0;
    if (!Flush(osError)) {
        throw socket_io::FromSystem(osError, kConnectionAborted);
    }
}

// The deadline stays where it is, however long the hook takes. What is still to be sent goes
// first, each time: an answer that keeps arriving must not hold back the requests behind it.
bool Transport::WaitReadable(Clock::time_point deadline) {
    for (;;) {
        long osError = 0;
        if (Unsent() > 0) {
            // A refusal is not raised here. Flush has then emptied the outbox, so the loop waits
            // for reading only, and what the socket still holds, bytes or an error, is met by the
            // receive.
            Flush(osError);
        }
        const socket_io::Polled polled =
            socket_io::Poll(socket_, Unsent() > 0, Milliseconds(slices_.SliceEnd(deadline)));
        if (polled == socket_io::Polled::kReadable) {
            return true;
        }
        // An interrupted wait starts over without a Tick. After a slice that ran out, or once the
        // socket is writable, the deadline is checked first and the next round flushes again.
        if (polled != socket_io::Polled::kInterrupted) {
            const Clock::time_point now = Clock::now();
            if (now >= deadline) {
                return false;
            }
            slices_.Tick(now);
        }
    }
}

bool Transport::LooksReusable() const {
    if (!IsOpen()) {
        return false;
    }
    try {
        // With no answer owed there should be nothing to read: stray bytes, a close and an error
        // all show as readable, so only a zero wait that times out passes.
        return socket_io::Poll(socket_, false, 0) == socket_io::Polled::kTimedOut;
    } catch (const SocketError&) {
        return false;
    }
}

std::ptrdiff_t Transport::Receive(char* into, std::size_t size) {
    return socket_io::ReceiveSome(socket_, into, size);
}

} // namespace site
