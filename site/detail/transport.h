#pragma once

// The TCP connection to the site. libcurl looks the host up and connects (with its resolver and
// connect timeout), driven through a multi handle of its own so that the connect waits in slices
// like every other wait; the bytes then go straight through the connected socket, so that the
// answer is framed by our own reading of it. One easy handle in one multi handle per connection:
// dropping them closes the connection.

#include "site/detail/socket_io.h"
#include "site/detail/wait_slices.h"

#include <QByteArray>
#include <chrono>
#include <cstddef>
#include <memory>

using CURL = void;
using CURLM = void;

namespace site {

class Transport {
public:
    using Clock = std::chrono::steady_clock;

    // Every wait calls `slices`' hook between its slices.
    explicit Transport(WaitSlices& slices);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Closes any open connection and connects to `host` (a name or an IP literal in brackets).
    // Throws SocketError.
    void Open(const QByteArray& host, int port, std::chrono::milliseconds timeout);
    void Close();
    bool IsOpen() const { return socket_ != socket_io::kNone; }

    // An open connection over which nothing has arrived unasked and which the site has not closed.
    bool LooksReusable() const;

    // Puts `bytes` behind what is still to be sent and sends what the socket takes now, without
    // waiting: the rest goes while WaitReadable waits. A site that stops reading requests while
    // its answers are not read would otherwise hold a blocking send, and the client with it, for
    // ever. Throws SocketError for what the system refuses now.
    void Send(const QByteArray& bytes);

    // Waits until bytes or the site's close can be read, sending what is still to be sent as the
    // socket takes it; false when `deadline` came first. A send the system refuses here drops
    // what was still to be sent and the wait goes on: the answers the site sent before it closed
    // are still there to be read, and the requests it never got are owed on the connection.
    bool WaitReadable(Clock::time_point deadline);

    // Bytes handed to Send that have not reached the socket.
    std::size_t Unsent() const { return static_cast<std::size_t>(outbox_.size()) - outboxSent_; }

    // Reads what has arrived: the count, 0 when the site closed the connection, -1 when nothing
    // is there yet. Throws SocketError.
    std::ptrdiff_t Receive(char* into, std::size_t size);

private:
    // The easy handle stays in its multi handle for as long as the connection is used: libcurl
    // keeps a connect-only connection only while its handle is there.
    struct Connection {
        Connection();
        ~Connection();
        Connection(const Connection&) = delete;
        Connection& operator=(const Connection&) = delete;
        CURLM* multi = nullptr;
        CURL* easy = nullptr;
        bool added = false;
    };
    // Sends from the outbox until the socket takes no more; false, with the outbox dropped, when
    // the system refuses.
    bool Flush(long& osError);

    WaitSlices& slices_;
    std::unique_ptr<Connection> connection_;
    socket_io::Native socket_ = socket_io::kNone;
    QByteArray outbox_;
    std::size_t outboxSent_ = 0;
};

} // namespace site
