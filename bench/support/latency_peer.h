#pragma once

// A loopback HTTP/1.1 server that behaves as a site one round trip away: each request is answered
// no earlier than one round trip after it arrived, in the order the requests came (requests sent
// ahead on one connection too), and a connection's first answer one round trip later still, as the
// TCP handshake costs. Connections are kept alive; optionally one is closed after its K-th answer,
// which says "Connection: close", as servers do after a set number of requests (nginx 1,000,
// Apache 100). Requests the client sent ahead beyond the K-th are left unanswered.
//
// Answers come from a fixed table of targets (GET only); an unknown target gets a 404. Each
// connection has a reading and a writing thread, so that requests keep being read while answers
// wait for their moment. The sockets are the scripted peer's (peer_socket.h), one form for POSIX
// and one for Winsock.

#include "peer_socket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace bench_link {

struct Answer {
    std::string head; // status line and header lines, each with its CR LF, without the empty line
    std::string body;
};

// A 200 answer with Content-Type and Content-Length.
Answer OkAnswer(const std::string& contentType, std::string body);

class LatencyPeer {
public:
    // Serves `answers` by request target. Binds 127.0.0.1 on an ephemeral port and listens;
    // throws std::runtime_error on failure.
    explicit LatencyPeer(std::map<std::string, Answer> answers);
    ~LatencyPeer(); // ends every connection and joins every thread
    LatencyPeer(const LatencyPeer&) = delete;
    LatencyPeer& operator=(const LatencyPeer&) = delete;

    std::uint16_t Port() const { return port_; }

    // Applies to requests that arrive from now on.
    void SetRoundTrip(std::chrono::microseconds roundTrip);
    // 0: no limit.
    void SetAnswersPerConnection(int answers);

    int Connections() const { return connections_.load(); }
    long Requests() const { return requests_.load(); } // every request head read
    long Answers() const { return answers_.load(); }   // every answer sent whole
    // The most requests one connection had read and not yet answered at any moment: how far
    // ahead the client sends.
    int MostInFlight() const { return mostInFlight_.load(); }
    void ResetCounts();

    // Closes every open connection, as a server's idle timeout would.
    void CloseConnections();

private:
    struct Connection;

    void AcceptLoop();
    void ReadLoop(Connection& connection);
    void WriteLoop(Connection& connection);
    void ReapFinished();

    std::map<std::string, Answer> table_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    peer::socket_calls::Waker waker_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::int64_t> roundTripMicros_{0};
    std::atomic<int> answersPerConnection_{0};
    std::atomic<int> connections_{0};
    std::atomic<long> requests_{0};
    std::atomic<long> answers_{0};
    std::atomic<int> mostInFlight_{0};

    std::mutex mutex_; // guards connectionsOpen_
    std::list<std::unique_ptr<Connection>> connectionsOpen_;
    std::thread acceptor_;
};

} // namespace bench_link
