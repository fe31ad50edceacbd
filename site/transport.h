#pragma once

// The TCP connection to the site. libcurl looks the host up and connects (with its resolver and
// connect timeout); the bytes then go straight through the connected socket, so that the answer
// is framed by our own reading of it. One easy handle per connection: dropping the handle closes
// the connection.

#include <QByteArray>
#include <chrono>
#include <cstddef>
#include <memory>

using CURL = void;

namespace site {

class Transport {
public:
    using Clock = std::chrono::steady_clock;

    Transport();
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Closes any open connection and connects to `host` (a name or an IP literal in brackets).
    // Throws SocketError.
    void Open(const QByteArray& host, int port, std::chrono::milliseconds timeout);
    void Close();
    bool IsOpen() const { return socket_ >= 0; }

    // An open connection over which nothing has arrived unasked and which the site has not closed.
    bool LooksReusable() const;

    // Sends every byte, failing with a timeout when the socket takes nothing until `deadline`.
    // Throws SocketError.
    void Send(const QByteArray& bytes, Clock::time_point deadline);

    // Waits until bytes or the site's close can be read; false when `deadline` came first.
    bool WaitReadable(Clock::time_point deadline) const;

    // Reads what has arrived: the count, 0 when the site closed the connection, -1 when nothing
    // is there yet. Throws SocketError.
    std::ptrdiff_t Receive(char* into, std::size_t size);

private:
    struct CurlCleanup {
        void operator()(CURL* handle) const;
    };
    std::unique_ptr<CURL, CurlCleanup> curl_;
    int socket_ = -1;
};

} // namespace site
