#include "scripted_peer.h"
#include "site/site_client.h"
#include "site/site_errors.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kTimedOut = "Socket Error # 10060\r\nConnection timed out.";

site::Limits Short(std::chrono::milliseconds read, std::chrono::milliseconds slowWindow = 5s,
                   std::uint64_t slowMinimum = 100) {
    site::Limits limits;
    limits.connect = 500ms;
    limits.read = read;
    limits.slowWindow = slowWindow;
    limits.slowMinimum = slowMinimum;
    return limits;
}

// What one fetch with a counting hook ended in.
struct Outcome {
    std::string result; // "ok, N bytes" or the error's message
    int hookCalls = 0;
    std::chrono::milliseconds took{};
};

Outcome FetchCounting(site::SiteClient& client, const std::string& address,
                      std::chrono::milliseconds hookTakes = 0ms) {
    Outcome outcome;
    client.SetWaitHook([&] {
        ++outcome.hookCalls;
        std::this_thread::sleep_for(hookTakes);
    });
    QByteArray buffer;
    const auto start = Clock::now();
    try {
        client.Get(QString::fromStdString(address), buffer, site::BodyKind::Picture);
        outcome.result = "ok, " + std::to_string(buffer.size()) + " bytes";
    } catch (const site::Error& error) {
        outcome.result = error.what();
    }
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    client.SetWaitHook({});
    return outcome;
}

std::string Head(std::size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

struct StallCase {
    const char* name;
    peer::Script script;
    site::Limits limits;
    std::chrono::milliseconds hookTakes; // how long each call of the hook keeps the client
    std::string result;
    int fewestCalls; // far below what the waits allow, so that a busy machine passes
    std::chrono::milliseconds mostTime; // a guard against a hook that moves the deadline
};
void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

peer::Script StallInBody(int milliseconds) {
    return {peer::ReadRequest(), peer::Send(Head(2000) + std::string(1000, 'a')),
            peer::Stall(milliseconds), peer::Send(std::string(1000, 'b'))};
}

// A body in pieces 10 ms apart: never quiet for a whole slice.
peer::Script Stream(int pieces) {
    peer::Script script{peer::ReadRequest(), peer::Send(Head(std::size_t(pieces) * 200))};
    for (int i = 0; i < pieces; ++i) {
        script.push_back(peer::Stall(10));
        script.push_back(peer::Send(std::string(200, 's')));
    }
    return script;
}

class WaitHookTest : public testing::TestWithParam<StallCase> {
protected:
    std::string Address() const {
        return "http://127.0.0.1:" + std::to_string(peer_.Port()) + "/images/p.jpg";
    }
    peer::ScriptedPeer peer_;
};

TEST_P(WaitHookTest, IsCalledWhileTheSiteMakesTheClientWaitAndKeepsTheLimits) {
    const StallCase& c = GetParam();
    peer_.PushScript(c.script);
    site::SiteClient client(c.limits);
    const Outcome outcome = FetchCounting(client, Address(), c.hookTakes);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_GE(outcome.hookCalls, c.fewestCalls);
    EXPECT_LT(outcome.took, c.mostTime);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitHookTest,
    testing::Values(
        // A second's stall in the middle of a picture, well within the idle limit.
        StallCase{"StallInTheBody", StallInBody(1000), Short(5s), 0ms, "ok, 2000 bytes", 5, 4500ms},
        // The same stall past a short idle limit fails at the limit, not at the stall's end.
        StallCase{"StallPastTheIdleLimit", StallInBody(3000), Short(300ms), 0ms, kTimedOut, 2,
                  2500ms},
        // A hook slower than the slices does not push the idle limit back.
        StallCase{"SlowHookKeepsTheIdleLimit", StallInBody(3000), Short(300ms), 120ms, kTimedOut, 1,
                  2500ms},
        // A body that keeps coming is no wait the poll sees, yet the hook goes on being called.
        StallCase{"BodyThatKeepsComing", Stream(60), Short(5s), 0ms, "ok, 12000 bytes", 3, 4500ms},
        // 200 bytes every 10 ms never idle, but short of 30,000 in a 300 ms window.
        StallCase{"TooSlowABodyKeepsTheSlowTransferLimit", Stream(300), Short(5s, 300ms, 30000),
                  0ms, kTimedOut, 3, 2500ms}),
    [](const auto& info) { return std::string(info.param.name); });

using peer::socket_calls::FullListener;

TEST(WaitHookConnect, IsCalledWhileTheConnectWaitsAndTheConnectLimitStays) {
    FullListener listener;
    if (!listener.Drops()) {
        GTEST_SKIP() << listener.Why();
    }
    site::SiteClient client(Short(5s));
    const Outcome outcome =
        FetchCounting(client, "http://127.0.0.1:" + std::to_string(listener.Port()) + "/");
    EXPECT_EQ(outcome.result, kTimedOut);
    EXPECT_GE(outcome.hookCalls, 3);
    EXPECT_LT(outcome.took, 3000ms);
}

TEST(WaitHookConnect, WithoutAHookTheConnectLimitStaysToo) {
    FullListener listener;
    if (!listener.Drops()) {
        GTEST_SKIP() << listener.Why();
    }
    site::SiteClient client(Short(5s));
    QByteArray buffer;
    try {
        client.Get(QStringLiteral("http://127.0.0.1:%1/").arg(listener.Port()), buffer);
        ADD_FAILURE() << "connected";
    } catch (const site::SocketError& error) {
        EXPECT_EQ(std::string(error.what()), kTimedOut);
    }
}

} // namespace
