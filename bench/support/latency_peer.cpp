/*
 * Plays an HTTP server at a chosen distance over loopback. One thread accepts; each connection
 * then gets a reader, which cuts the incoming bytes into request heads and queues an answer with
 * its due time, and a writer, which sleeps until that time and sends. The two share the queue and
 * the flags under the connection's mutex, and the reader wakes the writer through the condition
 * variable. Queued answers are pointers into the table, so the table must not change once the peer
 * runs. A connection is closed only after both its threads have been joined.
 */
#include "latency_peer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <condition_variable>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>

namespace bench_link {

namespace {

using Clock = std::chrono::steady_clock;

// After the last answer of a connection the peer stops sending and reads on for this long (or
// until the client closes), so that requests the client sent ahead meet no reset that could
// destroy the answers still on their way.
constexpr int kLingerMilliseconds = 2000;
// Bounds the bytes left over after the complete heads are cut off; an unfinished head longer than
// this ends the reading.
constexpr std::size_t kLongestHead = 64 * 1024;

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection closed by
// the client into a false result instead of a SIGPIPE that would end the process.
bool SendAll(int fd, std::string_view bytes, int flags) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(std::size_t(sent));
    }
    return true;
}

// The target of a request line "GET /x HTTP/1.1"; empty when the line is not of that form.
std::string TargetOf(std::string_view head) {
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const std::size_t first = line.find(' ');
    // In "GET /x HTTP/1.1" the spaces stand at 3 and 6, so the two characters from 4 are the
    // target. With a single space both searches find the same one, and the result is empty.
    const std::size_t second = line.rfind(' ');
    if (first == std::string_view::npos || second <= first) {
        return {};
    }
    return std::string(line.substr(first + 1, second - first - 1));
}

// Static, because the queue keeps a pointer to the answer after the call returns.
const Answer& NotFound() {
    static const Answer answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n", {}};
    return answer;
}

} // namespace

Answer OkAnswer(const std::string& contentType, std::string body) {
    return {"HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n",
            std::move(body)};
}

// The mutex guards the queue and the two flags. The reader alone uses lastDue and taken, and
// changes them while it holds the lock.
struct LatencyPeer::Connection {
    struct Due {
        Clock::time_point at;
        const Answer* answer;
        bool last; // the connection's last answer: it says so and the connection closes behind it
    };

    explicit Connection(int socket) : fd(socket) {}

    int fd;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Due> queue;
    Clock::time_point lastDue{};
    int taken = 0;          // requests that get an answer
    bool readDone = false;  // the client closed, or the connection failed
    bool writeDone = false; // the last answer went, or sending failed
    // Each thread raises this as its last use of the connection; at 2 the connection can be joined
    // and freed without a long wait.
    std::atomic<int> threadsDone{0};
    std::thread reader;
    std::thread writer;
};

LatencyPeer::LatencyPeer(std::map<std::string, Answer> answers) : table_(std::move(answers)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        throw std::runtime_error("latency peer: no socket");
    }
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays zero, which asks the system for a free one; getsockname then reads back the
    // number it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 128) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe(wakeFd_) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("latency peer: cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    // Started last, since the thread uses the listening socket and the pipe at once.
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The order matters: stopping_ is set before the pipe wakes the acceptor, so that its loop ends,
// and the acceptor is joined before the connections are shut down, so that none can be added
// afterwards.
LatencyPeer::~LatencyPeer() {
    stopping_ = true;
    [[maybe_unused]] const ssize_t woken = ::write(wakeFd_[1], "x", 1);
    acceptor_.join();
    CloseConnections();
    std::lock_guard lock(mutex_);
    for (const auto& connection : connectionsOpen_) {
        connection->reader.join();
        connection->writer.join();
        ::close(connection->fd);
    }
    ::close(listenFd_);
    ::close(wakeFd_[0]);
    ::close(wakeFd_[1]);
}

void LatencyPeer::SetRoundTrip(std::chrono::microseconds roundTrip) {
    roundTripMicros_ = roundTrip.count();
}

void LatencyPeer::SetAnswersPerConnection(int answers) {
    answersPerConnection_ = answers;
}

void LatencyPeer::ResetCounts() {
    connections_ = 0;
    requests_ = 0;
    answers_ = 0;
    mostInFlight_ = 0;
}

// The shutdown wakes a reader blocked in recv. The descriptors stay open, because closing them
// here could give their numbers to new sockets while the threads still use them; ReapFinished or
// the destructor closes them.
void LatencyPeer::CloseConnections() {
    std::lock_guard lock(mutex_);
    for (const auto& connection : connectionsOpen_) {
        ::shutdown(connection->fd, SHUT_RDWR);
        std::lock_guard connectionLock(connection->mutex);
        connection->readDone = true;
        connection->changed.notify_all();
    }
}

void LatencyPeer::AcceptLoop() {
    while (!stopping_) {
        // The wait has no time limit; the byte that the destructor writes into the pipe ends it.
        pollfd watched[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 || watched[1].revents) {
            continue;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Without this, a small answer could be held back until the client acknowledged an earlier
        // one, which would distort the timing.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ++connections_;
        // Called before the lock below, since it takes the same non-recursive mutex itself.
        // Finished connections are therefore freed when the next one arrives.
        ReapFinished();
        std::lock_guard lock(mutex_);
        // The threads keep this reference; the object lives on the heap, so changes to the list
        // around it do not move it.
        Connection& connection = *connectionsOpen_.emplace_back(std::make_unique<Connection>(fd));
        connection.reader = std::thread([this, &connection] { ReadLoop(connection); });
        connection.writer = std::thread([this, &connection] { WriteLoop(connection); });
    }
}

void LatencyPeer::ReapFinished() {
    std::lock_guard lock(mutex_);
    for (auto it = connectionsOpen_.begin(); it != connectionsOpen_.end();) {
        Connection& connection = **it;
        if (connection.threadsDone == 2) {
            connection.reader.join();
            connection.writer.join();
            ::close(connection.fd);
            it = connectionsOpen_.erase(it);
        } else {
            ++it;
        }
    }
}

void LatencyPeer::ReadLoop(Connection& connection) {
    std::string pending;
    char chunk[16 * 1024];
    for (;;) {
        bool lingering = false;
        {
            // The writer sets writeDone under this lock. From then on each wait for more bytes is
            // limited, and the limit starts anew with every chunk.
            std::lock_guard lock(connection.mutex);
            lingering = connection.writeDone;
        }
        if (lingering) {
            pollfd watched{connection.fd, POLLIN, 0};
            if (::poll(&watched, 1, kLingerMilliseconds) <= 0) {
                break;
            }
        }
        const ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, 0);
        if (got <= 0 || stopping_) {
            break;
        }
        pending.append(chunk, std::size_t(got));
        // One chunk may hold several heads; they share this arrival time, so requests sent ahead
        // together come due together.
        const Clock::time_point arrived = Clock::now();
        std::size_t end;
        while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
            // A copy, since the erase below would leave a view into `pending` dangling.
            const std::string target = TargetOf(std::string_view(pending).substr(0, end));
            pending.erase(0, end + 4);
            ++requests_;
            std::lock_guard lock(connection.mutex);
            const int limit = answersPerConnection_;
            if (connection.writeDone || (limit > 0 && connection.taken >= limit)) {
                continue; // sent ahead past the connection's last answer: never answered
            }
            // With a round trip of 20 ms, a first request arriving at 0 is due at 40 ms. A second
            // arriving at 5 ms would be due at 25 but is held to 40, so a later answer is never
            // due before an earlier one.
            const auto roundTrip = std::chrono::microseconds(roundTripMicros_.load());
            // The first answer also pays for the handshake.
            const Clock::time_point due =
                std::max(arrived + roundTrip * (connection.taken == 0 ? 2 : 1), connection.lastDue);
            connection.lastDue = due;
            const auto found = table_.find(target);
            ++connection.taken;
            connection.queue.push_back({due, found == table_.end() ? &NotFound() : &found->second,
                                        limit > 0 && connection.taken == limit});
            const int inFlight = int(connection.queue.size());
            // A failed exchange loads the current maximum into `most`, so the loop tries again or
            // ends if another connection has recorded as much.
            for (int most = mostInFlight_; inFlight > most;) {
                if (mostInFlight_.compare_exchange_weak(most, inFlight)) {
                    break;
                }
            }
            connection.changed.notify_all();
        }
        if (pending.size() > kLongestHead) {
            break;
        }
    }
    {
        std::lock_guard lock(connection.mutex);
        // Tells the writer that no more requests will come: it still sends what is queued, then
        // ends.
        connection.readDone = true;
        connection.changed.notify_all();
    }
    ++connection.threadsDone;
}

void LatencyPeer::WriteLoop(Connection& connection) {
    std::unique_lock lock(connection.mutex);
    while (!connection.writeDone) {
        connection.changed.wait(
            lock, [&] { return stopping_ || connection.readDone || !connection.queue.empty(); });
        if (stopping_ || connection.queue.empty()) {
            break; // the client closed and nothing is owed
        }
        // The entry stays in the queue until its time comes, so a waiting answer still counts as
        // in flight.
        const Connection::Due due = connection.queue.front();
        // The answer waits for its moment even when the client has closed meanwhile: it then
        // fails to go, as it would on a real link.
        if (connection.changed.wait_until(lock, due.at, [&] { return stopping_.load(); })) {
            break;
        }
        connection.queue.pop_front();
        // Sending can block, and the reader must be able to queue requests meanwhile.
        lock.unlock();
        const std::string head =
            due.answer->head + (due.last ? "Connection: close\r\n\r\n" : "\r\n");
        // MSG_MORE holds the head back so that it leaves together with the body. With an empty
        // body nothing would follow to release it, so the flag is left out.
        const bool sent = SendAll(connection.fd, head, due.answer->body.empty() ? 0 : MSG_MORE) &&
                          SendAll(connection.fd, due.answer->body, 0);
        if (sent) {
            ++answers_;
        }
        if (!sent || due.last) {
            ::shutdown(connection.fd, SHUT_WR);
        }
        lock.lock();
        connection.writeDone = !sent || due.last;
    }
    connection.writeDone = true;
    lock.unlock();
    ++connection.threadsDone;
}

} // namespace bench_link
