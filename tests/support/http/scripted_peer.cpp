/*
 * Plays the server side of HTTP connections on loopback, with faults and delays on demand. The
 * accept thread gives each connection its own worker, which runs a queued script if there is one
 * and otherwise serves from the routes. Both paths read through Take, which cuts the byte stream
 * into requests and records them, and act through RunAction. A Conn belongs to its worker alone,
 * while scripts, routes, records, counters and open descriptors are shared under mutex_. Waits on
 * changed_ end early when a connection is released, a request is recorded or the peer shuts
 * connections down, provided their condition then holds.
 */
#include "scripted_peer.h"

#include "peer_socket.h"

#include <chrono>
#include <set>
#include <stdexcept>

namespace peer {

Action Send(std::string bytes) {
    return {Action::Kind::Send, std::move(bytes), 0};
}
Action SendRepeated(std::string bytes, int times) {
    return {Action::Kind::Send, std::move(bytes), 0, times};
}
Action ReadRequest() {
    return {Action::Kind::ReadRequest, {}, 0};
}
Action Stall(int milliseconds) {
    return {Action::Kind::Stall, {}, milliseconds};
}
Action Close() {
    return {Action::Kind::Close, {}, 0};
}
Action Reset() {
    return {Action::Kind::Reset, {}, 0};
}

std::string Reply(const std::string& statusLine, const std::vector<std::string>& headers,
                  const std::string& body, bool contentLength) {
    std::string reply = statusLine + "\r\n";
    for (const auto& header : headers) {
        reply += header + "\r\n";
    }
    if (contentLength) {
        reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return reply + "\r\n" + body;
}

namespace Fault {
Script ResetAfterRequest() {
    return {Reset()};
}
Script CloseBeforeStatus() {
    return {Close()};
}
// The body is short only while `announced` exceeds its size: "ok" announced as 10 leaves the
// client 8 bytes short when the close comes.
Script ShortBody(const std::string& body, std::size_t announced) {
    return {
        Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(announced) + "\r\n\r\n" + body),
        Close()};
}
Script StallThenReply(int milliseconds, const std::string& reply) {
    return {Stall(milliseconds), Send(reply)};
}
Script OverlongHeaderLine(std::size_t length) {
    const std::string name = "X-Long: ";
    // The name takes 8 characters, so a length of 20 adds 12 letters. Below 8 the subtraction
    // would wrap around, so the line then stays at the bare name.
    std::string line = name + std::string(length > name.size() ? length - name.size() : 0, 'a');
    return {Send("HTTP/1.1 200 OK\r\n" + line + "\r\nContent-Length: 2\r\n\r\nok")};
}
} // namespace Fault

namespace calls = socket_calls;

// Listen writes the chosen port into port_, which is declared before listenFd_ so that its own
// initializer has already run. The thread starts in the body, once all members it uses exist.
ScriptedPeer::ScriptedPeer() : listenFd_(calls::Listen(port_)) {
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedPeer::~ScriptedPeer() {
    stopping_ = true;
    changed_.notify_all();
    waker_.Wake();
    // The acceptor is joined before the connections are ended, so no worker can be added after the
    // list is swapped out. The listener is closed last, when no thread polls it any more.
    acceptor_.join();
    EndAllConnections();
    calls::Close(listenFd_);
}

void ScriptedPeer::PushScript(Script script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
}

void ScriptedPeer::Route(const std::string& target, const std::string& rawReply) {
    RouteActions(target, {Send(rawReply)});
}

// Replaces whatever the target had. The route is looked up afresh for each request, so a change
// also reaches connections already open. An empty script is answered like an unknown target.
void ScriptedPeer::RouteActions(const std::string& target, Script actions) {
    std::lock_guard lock(mutex_);
    routes_[target] = std::move(actions);
}

void ScriptedPeer::SetRoundTrip(int milliseconds) {
    std::lock_guard lock(mutex_);
    roundTripMs_ = milliseconds;
}

void ScriptedPeer::SetAnswersPerConnection(int answers, bool announce) {
    std::lock_guard lock(mutex_);
    answersPerConnection_ = answers;
    announceClose_ = announce;
}

void ScriptedPeer::SetMishandling(Mishandling mishandling) {
    std::lock_guard lock(mutex_);
    mishandling_ = std::move(mishandling);
}

std::vector<std::string> ScriptedPeer::Requests() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> bytes;
    bytes.reserve(requests_.size());
    for (const Received& request : requests_) {
        bytes.push_back(request.bytes);
    }
    return bytes;
}

std::vector<Received> ScriptedPeer::ReceivedRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int ScriptedPeer::Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool ScriptedPeer::WaitForClosedConnections(int count, int milliseconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [&] { return closedConnections_ >= count; });
}

void ScriptedPeer::Clear() {
    // Runs before the lock is taken, because ending workers need mutex_ themselves. Their last
    // requests and closes are then wiped with the rest.
    EndAllConnections();
    std::lock_guard lock(mutex_);
    scripts_.clear();
    routes_.clear();
    requests_.clear();
    roundTripMs_ = 0;
    answersPerConnection_ = 0;
    announceClose_ = false;
    mishandling_ = {};
    unaskedSent_ = false;
    cookieTurns_ = 0;
    connections_ = 0;
    closedConnections_ = 0;
}

void ScriptedPeer::EndAllConnections() {
    CloseAllConnections();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // The threads are moved out under the lock but joined outside it: a worker takes mutex_ in
        // Record and Release, so joining while holding it would deadlock.
        workers.swap(workers_);
    }
    for (auto& worker : workers) {
        worker.join();
    }
}

void ScriptedPeer::CloseAllConnections() {
    std::lock_guard lock(mutex_);
    // Shutting down wakes a worker blocked in recv; the worker itself closes the descriptor.
    for (int fd : openFds_) {
        calls::Shutdown(fd);
    }
    // A stall compares this with the value it saw when it began, so the bump ends stalls under way
    // without barring later ones.
    ++generation_;
    changed_.notify_all();
}

void ScriptedPeer::AcceptLoop() {
    while (!stopping_) {
        const int fd = calls::AcceptOrWake(listenFd_, waker_);
        if (fd == -2) {
            return;
        }
        if (fd < 0) {
            continue;
        }
        // As web servers do (nginx's and Apache's defaults): an answer leaves when it is sent,
        // not when the client has acknowledged the one before.
        calls::SendAtOnce(fd);
        // Held until the worker is stored. Serve begins by taking the same lock, so the descriptor
        // is listed, and can be shut down, before the worker does anything.
        std::lock_guard lock(mutex_);
        const int index = ++connections_;
        openFds_.push_back(fd);
        workers_.emplace_back([this, fd, index] { Serve(fd, index); });
    }
}

void ScriptedPeer::Serve(int fd, int index) {
    Script script;
    // Kept apart from the script's contents: an empty script still counts as one, and makes the
    // connection wait for a request and then close.
    bool scripted = false;
    {
        std::lock_guard lock(mutex_);
        if (!scripts_.empty()) {
            script = std::move(scripts_.front());
            scripts_.pop_front();
            scripted = true;
        }
    }
    Conn conn;
    conn.fd = fd;
    conn.index = index;
    bool open = true;
    if (scripted) {
        RunScript(conn, script, open);
    } else {
        ServeRoutes(conn, open);
    }
    // A Close or Reset action has already released the descriptor. Releasing it again would count
    // the connection twice and could close a number since reused.
    if (open) {
        // What came meanwhile still counts.
        Take(conn, false);
        Release(fd, false);
    }
}

void ScriptedPeer::Release(int fd, bool reset) {
    {
        // Forget the descriptor before closing it, so that a shutdown never hits a reused number.
        std::lock_guard lock(mutex_);
        std::erase(openFds_, fd);
        if (reset) {
            calls::Reset(fd);
        } else {
            calls::Close(fd);
        }
        ++closedConnections_;
    }
    changed_.notify_all();
}

// False tells the caller to stop. Only Close and Reset also clear `open`; after a failed send or a
// stall cut short it stays true, and Serve does the release.
bool ScriptedPeer::RunAction(Conn& conn, const Action& action, bool& open) {
    switch (action.kind) {
    case Action::Kind::Send:
        // Requests that came before this send are stamped so.
        Take(conn, false);
        // Counted before the bytes go, so a request the client sends in reply is stamped with this
        // send. A repeated send counts once, whatever `times` is.
        ++conn.sends;
        for (int i = 0; action.times < 0 || i < action.times; ++i) {
            if (stopping_ || !calls::SendAll(conn.fd, action.bytes)) {
                return false;
            }
        }
        return true;
    case Action::Kind::ReadRequest: {
        std::string request;
        return NextRequest(conn, request);
    }
    case Action::Kind::Stall:
        return SleepUnlessStopped(action.milliseconds);
    case Action::Kind::Close:
    case Action::Kind::Reset:
        // Bytes already received are recorded now, since they cannot be read once the descriptor
        // is closed.
        Take(conn, false);
        Release(conn.fd, action.kind == Action::Kind::Reset);
        open = false;
        return false;
    }
    return false;
}

void ScriptedPeer::RunScript(Conn& conn, const Script& script, bool& open) {
    for (const auto& action : script) {
        if (!RunAction(conn, action, open)) {
            return;
        }
    }
    // The script is spent: whatever the client sends now is one more request (or several sent
    // together), answered by a close.
    std::string request;
    NextRequest(conn, request);
}

namespace {

// In "GET /a HTTP/1.1" the spaces are at 3 and 6, which gives "/a". The second is searched
// backwards from the line end, so spaces in the headers do not count. With fewer than two spaces
// the target is empty.
std::string TargetOf(const std::string& request) {
    const auto lineEnd = request.find("\r\n");
    const auto firstSpace = request.find(' ');
    const auto secondSpace = request.rfind(' ', lineEnd);
    if (firstSpace != std::string::npos && secondSpace != std::string::npos &&
        secondSpace > firstSpace) {
        return request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    }
    return {};
}

// The reply with `line` after its status line.
std::string WithHeader(const std::string& reply, const std::string& line) {
    const auto lineEnd = reply.find("\r\n");
    if (lineEnd == std::string::npos) {
        return reply;
    }
    return reply.substr(0, lineEnd + 2) + line + "\r\n" + reply.substr(lineEnd + 2);
}

// The reply with "Connection: close" after its status line.
std::string SayingClose(const std::string& reply) {
    return WithHeader(reply, "Connection: close");
}

} // namespace

void ScriptedPeer::ServeRoutes(Conn& conn, bool& open) {
    using Clock = std::chrono::steady_clock;
    int roundTrip = 0;
    int answersAllowed = 0;
    bool announce = false;
    Mishandling mishandling;
    {
        // The settings are copied once, so a later Set call affects only connections that begin
        // serving after it.
        std::lock_guard lock(mutex_);
        roundTrip = roundTripMs_;
        answersAllowed = answersPerConnection_;
        announce = announceClose_;
        mishandling = mishandling_;
    }
    // Requests taken, each with the moment it came, answered in order.
    std::deque<std::pair<std::string, Clock::time_point>> queue;
    int answered = 0;
    for (;;) {
        if (queue.empty() && conn.requests.empty()) {
            // The limit also covers the wait for the first request. Returning leaves `open` true,
            // so Serve closes the connection.
            if (mishandling.idleCloseMs > 0 && !conn.ended) {
                if (!calls::WaitReadable(conn.fd, mishandling.idleCloseMs)) {
                    return;
                }
            }
            Take(conn, true);
            if (conn.requests.empty()) {
                return;
            }
        }
        const Clock::time_point now = Clock::now();
        while (!conn.requests.empty()) {
            // When three requests come together, the first is queued and the other two are lost,
            // as is one that comes while the first awaits its answer. Take has recorded them all
            // the same.
            if (!mishandling.dropsRequestsSentAhead || queue.empty()) {
                queue.emplace_back(std::move(conn.requests.front()), now);
            }
            conn.requests.pop_front();
        }
        // These refer into the queue, so the route must be looked up before pop_front.
        auto& [request, came] = queue.front();
        // With a round trip of 50 ms the first answer is due after 100 ms and later ones after 50
        // ms. `answered` is checked too, because a route without a Send leaves `sends` at 0.
        const int delay = roundTrip * (conn.sends == 0 && answered == 0 ? 2 : 1);
        const Clock::time_point due = came + std::chrono::milliseconds(delay);
        if (Clock::now() < due) {
            // Meanwhile, requests sent ahead come in and are stamped with their own moment.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
            if (!conn.ended && calls::WaitReadable(conn.fd, static_cast<int>(wait.count()))) {
                Take(conn, false);
            } else if (conn.ended) {
                SleepUnlessStopped(static_cast<int>(wait.count()));
            }
            if (stopping_) {
                return;
            }
            continue;
        }
        // A copy, so the lock is not held while sending and the header lines added below stay out
        // of the stored route.
        Script actions;
        {
            std::lock_guard lock(mutex_);
            const auto route = routes_.find(TargetOf(request));
            if (route != routes_.end()) {
                actions = route->second;
            }
        }
        queue.pop_front();
        if (actions.empty()) {
            actions = {Send(Reply("HTTP/1.1 404 Not Found", {}, {}))};
        }
        ++answered;
        const bool last = answersAllowed > 0 && answered >= answersAllowed;
        // The route loop reads the requests itself.
        for (auto& action : actions) {
            if (last && announce && action.kind == Action::Kind::Send) {
                action.bytes = SayingClose(action.bytes);
                // Only the first Send of the last answer carries the status line to mark; later
                // ones may be pieces of the body.
                announce = false;
            }
            if (mishandling.rotatesCookie && action.kind == Action::Kind::Send) {
                int turn = 0;
                {
                    std::lock_guard lock(mutex_);
                    turn = ++cookieTurns_;
                }
                action.bytes = WithHeader(action.bytes, "Set-Cookie: turn=" + std::to_string(turn));
            }
            if (action.kind != Action::Kind::ReadRequest && !RunAction(conn, action, open)) {
                return;
            }
        }
        // The flag is shared by all connections and swapped under the lock, so just one of them
        // sends it. It goes through RunAction and so raises that connection's send count.
        if (answered == mishandling.unaskedAfter && mishandling.unaskedAfter > 0) {
            bool first = false;
            {
                std::lock_guard lock(mutex_);
                first = !unaskedSent_;
                unaskedSent_ = true;
            }
            if (first && !RunAction(conn, Send(mishandling.unasked), open)) {
                return;
            }
        }
        // Requests still queued here stay unanswered, though they are recorded.
        if (last) {
            return;
        }
    }
}

// Two and a half requests in one chunk become two entries, with the half left in `pending`. A
// waiting call returns once it has a request; the other kind reads until nothing more is there.
// Only the empty line ends a request, so body bytes would start the next one.
void ScriptedPeer::Take(Conn& conn, bool wait) {
    for (;;) {
        const auto end = conn.pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string request = conn.pending.substr(0, end + 4);
            conn.pending.erase(0, end + 4);
            Record(conn, request);
            conn.requests.push_back(std::move(request));
            continue;
        }
        if (conn.ended || (wait && !conn.requests.empty())) {
            return;
        }
        char chunk[16384];
        const std::ptrdiff_t n = calls::Receive(conn.fd, chunk, sizeof chunk, wait);
        // Below 0 means nothing to read just now, and the connection goes on; 0 means it has
        // ended.
        if (n < 0) {
            return;
        }
        if (n <= 0) {
            conn.ended = true;
            // A request cut short by a close is still recorded: it shows what reached the wire.
            if (!conn.pending.empty()) {
                Record(conn, conn.pending);
                conn.requests.push_back(std::move(conn.pending));
                conn.pending.clear();
            }
            return;
        }
        conn.pending.append(chunk, static_cast<std::size_t>(n));
    }
}

// Requests that Take collected earlier, for example before a send, are handed out first without
// touching the socket.
bool ScriptedPeer::NextRequest(Conn& conn, std::string& request) {
    if (conn.requests.empty()) {
        Take(conn, true);
    }
    if (conn.requests.empty()) {
        return false;
    }
    request = std::move(conn.requests.front());
    conn.requests.pop_front();
    return true;
}

// True when the full time passed. Notifications meant for other waiters only recheck the condition
// and do not shorten the sleep.
bool ScriptedPeer::SleepUnlessStopped(int milliseconds) {
    std::unique_lock lock(mutex_);
    const auto generation = generation_;
    return !changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [&] { return stopping_ || generation_ != generation; });
}

void ScriptedPeer::Record(const Conn& conn, std::string request) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({conn.index, conn.sends, std::move(request)});
    }
    changed_.notify_all();
}

std::vector<std::string> WithoutChecks(const std::vector<std::string>& targets,
                                       const std::vector<std::string>& expected) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const std::string& target : targets) {
        // The number kept so far is the position in `expected`. With a, b, c expected, the targets
        // a, b, a, c lose the second a; with a, b, a expected it stays. A target not seen before
        // is kept even when unexpected.
        const bool next = kept.size() < expected.size() && expected[kept.size()] == target;
        if (next || !seen.contains(target)) {
            kept.push_back(target);
        }
        seen.insert(target);
    }
    return kept;
}

} // namespace peer
