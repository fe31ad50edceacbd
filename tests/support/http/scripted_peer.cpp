#include "scripted_peer.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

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
    std::string line = name + std::string(length > name.size() ? length - name.size() : 0, 'a');
    return {Send("HTTP/1.1 200 OK\r\n" + line + "\r\nContent-Length: 2\r\n\r\nok")};
}
} // namespace Fault

namespace {

bool SendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void ResetConnection(int fd) {
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

} // namespace

ScriptedPeer::ScriptedPeer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        throw std::runtime_error("peer: socket failed");
    }
    int yes = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        throw std::runtime_error("peer: bind or listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe2(wakeFd_, O_CLOEXEC) != 0) {
        throw std::runtime_error("peer: pipe failed");
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedPeer::~ScriptedPeer() {
    stopping_ = true;
    changed_.notify_all();
    [[maybe_unused]] auto written = ::write(wakeFd_[1], "x", 1);
    acceptor_.join();
    EndAllConnections();
    ::close(listenFd_);
    ::close(wakeFd_[0]);
    ::close(wakeFd_[1]);
}

void ScriptedPeer::PushScript(Script script) {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
}

void ScriptedPeer::Route(const std::string& target, const std::string& rawReply) {
    RouteActions(target, {Send(rawReply)});
}

void ScriptedPeer::RouteActions(const std::string& target, Script actions) {
    std::lock_guard lock(mutex_);
    routes_[target] = std::move(actions);
}

std::vector<std::string> ScriptedPeer::Requests() const {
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
    EndAllConnections();
    std::lock_guard lock(mutex_);
    scripts_.clear();
    routes_.clear();
    requests_.clear();
    connections_ = 0;
    closedConnections_ = 0;
}

void ScriptedPeer::EndAllConnections() {
    CloseAllConnections();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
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
        ::shutdown(fd, SHUT_RDWR);
    }
    ++generation_;
    changed_.notify_all();
}

void ScriptedPeer::AcceptLoop() {
    while (!stopping_) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard lock(mutex_);
        ++connections_;
        openFds_.push_back(fd);
        workers_.emplace_back([this, fd] { Serve(fd); });
    }
}

void ScriptedPeer::Serve(int fd) {
    Script script;
    bool scripted = false;
    {
        std::lock_guard lock(mutex_);
        if (!scripts_.empty()) {
            script = std::move(scripts_.front());
            scripts_.pop_front();
            scripted = true;
        }
    }
    bool open = true;
    if (scripted) {
        RunScript(fd, script, open);
    } else {
        ServeRoutes(fd, open);
    }
    if (open) {
        Release(fd, false);
    }
}

void ScriptedPeer::Release(int fd, bool reset) {
    {
        // Forget the descriptor before closing it, so that a shutdown never hits a reused number.
        std::lock_guard lock(mutex_);
        std::erase(openFds_, fd);
        if (reset) {
            ResetConnection(fd);
        } else {
            ::close(fd);
        }
        ++closedConnections_;
    }
    changed_.notify_all();
}

bool ScriptedPeer::RunAction(int fd, const Action& action, std::string& pending, bool& open) {
    switch (action.kind) {
    case Action::Kind::Send:
        for (int i = 0; action.times < 0 || i < action.times; ++i) {
            if (stopping_ || !SendAll(fd, action.bytes)) {
                return false;
            }
        }
        return true;
    case Action::Kind::ReadRequest: {
        std::string request;
        if (!ReadOneRequest(fd, pending, request)) {
            return false;
        }
        Record(std::move(request));
        return true;
    }
    case Action::Kind::Stall:
        return SleepUnlessStopped(action.milliseconds);
    case Action::Kind::Close:
    case Action::Kind::Reset:
        Release(fd, action.kind == Action::Kind::Reset);
        open = false;
        return false;
    }
    return false;
}

void ScriptedPeer::RunScript(int fd, const Script& script, bool& open) {
    std::string pending;
    for (const auto& action : script) {
        if (!RunAction(fd, action, pending, open)) {
            return;
        }
    }
    // The script is spent: whatever the client sends now is one more request, answered by a close.
    std::string request;
    if (ReadOneRequest(fd, pending, request)) {
        Record(std::move(request));
    }
}

void ScriptedPeer::ServeRoutes(int fd, bool& open) {
    std::string pending;
    for (;;) {
        std::string request;
        if (!ReadOneRequest(fd, pending, request)) {
            return;
        }
        const auto lineEnd = request.find("\r\n");
        const auto firstSpace = request.find(' ');
        const auto secondSpace = request.rfind(' ', lineEnd);
        std::string target;
        if (firstSpace != std::string::npos && secondSpace > firstSpace) {
            target = request.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        }
        Record(std::move(request));
        Script actions;
        {
            std::lock_guard lock(mutex_);
            const auto route = routes_.find(target);
            if (route != routes_.end()) {
                actions = route->second;
            }
        }
        if (actions.empty()) {
            actions = {Send(Reply("HTTP/1.1 404 Not Found", {}, {}))};
        }
        // The route loop reads the requests itself.
        for (const auto& action : actions) {
            if (action.kind != Action::Kind::ReadRequest && !RunAction(fd, action, pending, open)) {
                return;
            }
        }
    }
}

bool ScriptedPeer::ReadOneRequest(int fd, std::string& pending, std::string& request) {
    for (;;) {
        const auto end = pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            request = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            return true;
        }
        char chunk[16384];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            // A request cut short by a close is still recorded: it shows what reached the wire.
            if (!pending.empty()) {
                request = std::move(pending);
                pending.clear();
                return true;
            }
            return false;
        }
        pending.append(chunk, static_cast<std::size_t>(n));
    }
}

bool ScriptedPeer::SleepUnlessStopped(int milliseconds) {
    std::unique_lock lock(mutex_);
    const auto generation = generation_;
    return !changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [&] { return stopping_ || generation_ != generation; });
}

void ScriptedPeer::Record(std::string request) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    changed_.notify_all();
}

} // namespace peer
