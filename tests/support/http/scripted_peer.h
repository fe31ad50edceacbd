#pragma once

// A loopback HTTP peer for tests and benchmarks: a TCP server on 127.0.0.1 (ephemeral port) that
// runs in background threads, one per accepted connection.
//
// Scripted mode: each accepted connection takes the next script from the queue (PushScript) and
// runs its actions in order: send raw bytes, read the next request, stall, close, or reset. When a
// script runs out with the connection still open, the peer waits; bytes the client sends then are
// recorded as one more request and the connection is closed.
//
// Routed mode: a connection that finds the script queue empty is served from the routes: the peer
// reads each request, looks its target up and runs the route's actions (by default one raw reply),
// keeping the connection for the next request. An unknown target gets "HTTP/1.1 404 Not Found". A
// route can carry faults instead of a plain reply (reset, close before the status line, a short
// body, a stall, an over-long header line): see the Fault helpers below. Requests sent ahead of
// their answers are taken as they come and answered in order, each no earlier than the round trip
// after it arrived (SetRoundTrip); a connection may end after a number of answers, as servers'
// keep-alive limits do (SetAnswersPerConnection); it may mishandle requests sent ahead
// (SetMishandling).
//
// Every request (raw bytes up to and including the empty line) and every connection are counted,
// each request as soon as its bytes have come, with the connection it came on and how many sends
// the peer had made on that connection before it came (requests sent ahead came before the answer
// to the one before them).

#include "peer_socket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peer {

struct Action {
    enum class Kind { Send, ReadRequest, Stall, Close, Reset };
    Kind kind;
    std::string bytes; // Send
    int milliseconds;  // Stall
    int times = 1;     // Send: how often the bytes go, below 0 until the client stops taking them
};

using Script = std::vector<Action>;

Action Send(std::string bytes);
// `bytes` sent `times` times over, without end when `times` is below 0: an endless body.
Action SendRepeated(std::string bytes, int times);
Action ReadRequest();
Action Stall(int milliseconds);
Action Close();
Action Reset(); // SO_LINGER 0, then close: the client sees a connection reset

// A raw answer: status line, the header lines as given, Content-Length when `contentLength` is
// true, the empty line, the body.
std::string Reply(const std::string& statusLine, const std::vector<std::string>& headers,
                  const std::string& body, bool contentLength = true);

// Route actions run after the route's request has been read.
namespace Fault {
Script ResetAfterRequest();
Script CloseBeforeStatus();
Script ShortBody(const std::string& body, std::size_t announced); // then close
Script StallThenReply(int milliseconds, const std::string& reply);
Script OverlongHeaderLine(std::size_t length); // a 200 head with one header line of `length` bytes
} // namespace Fault

// One request as it came.
struct Received {
    int connection = 0;  // 1 for the first connection accepted, and so on
    int sendsBefore = 0; // the peer's sends on that connection before the request came
    std::string bytes;
};

class ScriptedPeer {
public:
    ScriptedPeer();  // binds and starts listening; throws std::runtime_error on failure
    ~ScriptedPeer(); // stops every connection thread
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::uint16_t Port() const { return port_; }

    void PushScript(Script script);
    void Route(const std::string& target, const std::string& rawReply);
    void RouteActions(const std::string& target, Script actions);

    // Routed mode: each answer goes no earlier than `milliseconds` after its request came, and a
    // connection's first answer one round trip later still, as a TCP handshake costs.
    void SetRoundTrip(int milliseconds);
    // Routed mode: a connection ends after `answers` answers (0: never), the last of them saying
    // "Connection: close" when `announce`, else closed without a word.
    void SetAnswersPerConnection(int answers, bool announce);

    // Routed mode: ways real sites and intermediaries mishandle requests sent ahead.
    struct Mishandling {
        // Answers the first of the requests that come together and drops the rest, as a
        // hand-written server that reads one request per read does.
        bool dropsRequestsSentAhead = false;
        // Sends this raw answer, unasked, after the n-th answer of the first connection that
        // gives that many (0: never).
        int unaskedAfter = 0;
        std::string unasked = {};
        // Every answer sets a cookie of a new value, as rotating session cookies do.
        bool rotatesCookie = false;
        // Closes a connection on which no request came for this long (0: never).
        int idleCloseMs = 0;
    };
    void SetMishandling(Mishandling mishandling);

    // Raw bytes of every request received so far, in the order they completed.
    std::vector<std::string> Requests() const;
    std::vector<Received> ReceivedRequests() const;
    int Connections() const;

    // Waits until `count` connections have ended (closed by either side); false if that takes
    // longer than `milliseconds` (a guard against hanging tests, not a time measurement).
    bool WaitForClosedConnections(int count, int milliseconds = 5000) const;

    // Forgets scripts, routes, round trip, keep-alive limit, requests and counts; closes open
    // connections.
    void Clear();

private:
    // One accepted connection: the bytes not yet made into requests, the requests that came and
    // were not yet read by the script or the routes, and the sends made on it.
    struct Conn {
        int fd = -1;
        int index = 0;
        std::string pending;
        std::deque<std::string> requests;
        int sends = 0;
        bool ended = false; // the client closed its side, or the socket failed
    };

    void AcceptLoop();
    void Serve(int fd, int index);
    // Runs one action; false once the connection is done with (closed, reset or failed).
    bool RunAction(Conn& conn, const Action& action, bool& open);
    void RunScript(Conn& conn, const Script& script, bool& open);
    void ServeRoutes(Conn& conn, bool& open);
    // Takes what has come (waiting for something when `wait`), recording each complete request.
    void Take(Conn& conn, bool wait);
    // The next request of the connection, waiting for it; false when none will come.
    bool NextRequest(Conn& conn, std::string& request);
    bool SleepUnlessStopped(int milliseconds);
    void Record(const Conn& conn, std::string request);
    void CloseAllConnections();
    void EndAllConnections(); // closes them and joins their threads
    void Release(int fd, bool reset);

    std::uint16_t port_ = 0;
    int listenFd_ = -1;
    socket_calls::Waker waker_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Script> scripts_;
    std::map<std::string, Script> routes_;
    std::vector<Received> requests_;
    int roundTripMs_ = 0;
    int answersPerConnection_ = 0;
    bool announceClose_ = false;
    Mishandling mishandling_;
    int cookieTurns_ = 0;
    bool unaskedSent_ = false;
    std::vector<int> openFds_;
    int connections_ = 0;
    int closedConnections_ = 0;
    int generation_ = 0; // bumped by Clear to cut stalls short
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

// The request targets a harvest sent, in order, without the checks of the pairing that went
// among the requests sent ahead: a target asked for again where `expected` does not ask for it
// next is such a check.
std::vector<std::string> WithoutChecks(const std::vector<std::string>& targets,
                                       const std::vector<std::string>& expected);

} // namespace peer
