#include "latency_peer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <string_view>

namespace bench_link {

namespace sockets = peer::socket_calls;

namespace {

using Clock = std::chrono::steady_clock;

// After the last answer of a connection the peer stops sending and reads on for this long (or
// until the client closes), so that requests the client sent ahead meet no reset that could
// destroy the answers still on their way.
constexpr int kLingerMilliseconds = 2000;
// Bounds the bytes left over after the complete heads are cut off; an unfinished head longer than
// this ends the reading.
constexpr std::size_t kLongestHead = 64 * 1024;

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

LatencyPeer::LatencyPeer(std::map<std::string, Answer> answers)
    : table_(std::move(answers)), listener_(sockets::Listen(port_)) {
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

LatencyPeer::~LatencyPeer() {
    stopping_ = true;
    waker_.Wake();
    acceptor_.join();
    CloseConnections();
    std::lock_guard lock(mutex_);
    for (const auto& connection : connectionsOpen_) {
        connection->reader.join();
        connection->writer.join();
        sockets::Close(connection->fd);
    }
    sockets::Close(listener_);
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

void LatencyPeer::CloseConnections() {
    std::lock_guard lock(mutex_);
    for (const auto& connection : connectionsOpen_) {
        sockets::Shutdown(connection->fd);
        std::lock_guard connectionLock(connection->mutex);
        connection->readDone = true;
        connection->changed.notify_all();
    }
}

void LatencyPeer::AcceptLoop() {
    while (!stopping_) {
        const int fd = sockets::AcceptOrWake(listener_, waker_);
        if (fd < 0) {
            continue; // woken to stop, or a failed accept
        }
        sockets::SendAtOnce(fd);
        ++connections_;
        ReapFinished();
        std::lock_guard lock(mutex_);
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
            sockets::Close(connection.fd);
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
            std::lock_guard lock(connection.mutex);
            lingering = connection.writeDone;
        }
        if (lingering && !sockets::WaitReadable(connection.fd, kLingerMilliseconds)) {
            break;
        }
        const std::ptrdiff_t got = sockets::Receive(connection.fd, chunk, sizeof chunk, true);
        if (got <= 0 || stopping_) {
            break;
        }
        pending.append(chunk, std::size_t(got));
        const Clock::time_point arrived = Clock::now();
        std::size_t end;
        while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
            const std::string target = TargetOf(std::string_view(pending).substr(0, end));
            pending.erase(0, end + 4);
            ++requests_;
            std::lock_guard lock(connection.mutex);
            const int limit = answersPerConnection_;
            if (connection.writeDone || (limit > 0 && connection.taken >= limit)) {
                continue; // sent ahead past the connection's last answer: never answered
            }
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
        const Connection::Due due = connection.queue.front();
        // The answer waits for its moment even when the client has closed meanwhile: it then
        // fails to go, as it would on a real link.
        if (connection.changed.wait_until(lock, due.at, [&] { return stopping_.load(); })) {
            break;
        }
        // Every answer whose moment has come goes in one send, heads with their bodies, as a
        // server writes out what it has ready: requests that came together are answered together.
        std::string bytes;
        int answers = 0;
        bool last = false;
        const Clock::time_point now = Clock::now();
        while (!last && !connection.queue.empty() &&
               (answers == 0 || connection.queue.front().at <= now)) {
            const Connection::Due ready = connection.queue.front();
            connection.queue.pop_front();
            bytes += ready.answer->head;
            bytes += ready.last ? "Connection: close\r\n\r\n" : "\r\n";
            bytes += ready.answer->body;
            ++answers;
            last = ready.last;
        }
        lock.unlock();
        const bool sent = sockets::SendAll(connection.fd, bytes);
        if (sent) {
            answers_ += answers;
        }
        if (!sent || last) {
            sockets::ShutdownSending(connection.fd);
        }
        lock.lock();
        connection.writeDone = !sent || last;
    }
    connection.writeDone = true;
    lock.unlock();
    ++connection.threadsDone;
}

} // namespace bench_link
