// The pace a fetch must keep: on a clock of our own, the exact moments at which the idle limit and
// the slow-transfer limit end it; then against a dribbling site on loopback.

#include "scripted_peer.h"
#include "site/detail/transfer_pace.h"
#include "site/site_client.h"
#include "site/site_errors.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = site::TransferPace::Clock;

const Clock::time_point kStart{};

// Arrivals as (milliseconds after the start, bytes).
struct PaceCase {
    const char* name;
    std::vector<std::pair<int, std::uint64_t>> arrivals;
    int failsAt; // milliseconds after the start, given no further arrival
};
void PrintTo(const PaceCase& c, std::ostream* os) {
    *os << c.name;
}

class TransferPaceTest : public testing::TestWithParam<PaceCase> {};

// The product's limits: nothing for 60 s, or fewer than 6,000 bytes in any 60 s.
TEST_P(TransferPaceTest, FailsAtTheFirstMomentALimitIsBroken) {
    const auto& c = GetParam();
    site::TransferPace pace(60s, 60s, 6000, kStart);
    for (const auto& [at, bytes] : c.arrivals) {
        ASSERT_FALSE(pace.Expired(kStart + std::chrono::milliseconds(at))) << "at " << at;
        pace.Received(bytes, kStart + std::chrono::milliseconds(at));
    }
    const auto failsAt = kStart + std::chrono::milliseconds(c.failsAt);
    EXPECT_EQ(pace.Deadline(), failsAt);
    EXPECT_FALSE(pace.Expired(failsAt - 1ms));
    EXPECT_TRUE(pace.Expired(failsAt));
}

std::vector<std::pair<int, std::uint64_t>> Every(int milliseconds, int count, std::uint64_t bytes) {
    std::vector<std::pair<int, std::uint64_t>> arrivals;
    for (int i = 1; i <= count; ++i) {
        arrivals.emplace_back(i * milliseconds, bytes);
    }
    return arrivals;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, TransferPaceTest,
    testing::Values(
        PaceCase{"NothingAtAll", {}, 60000},
        PaceCase{"ShortOfTheMinimumInTheFirstWindow", {{0, 5999}}, 60000},
        // The minimum came; once it falls out of the window, the window is short.
        PaceCase{"MinimumAtOnce", {{10, 6000}}, 60010},
        PaceCase{"MinimumInTwoParts", {{10, 3000}, {20000, 3000}}, 60010},
        // Only the arrivals needed to make up the minimum hold the window open.
        PaceCase{"LaterBurstTakesOver", {{10, 6000}, {30000, 6000}}, 90000},
        PaceCase{"MoreThanEnough", {{10, 100000}, {50000, 1}}, 60010},
        // An idle site fails 60 s after its last byte, when that comes first.
        PaceCase{"IdleAfterABurst", {{10, 1000000}, {5000, 6000}}, 65000},
        // A byte every 9 ms is more than 6,000 in every 60 s, for as long as it goes on; the
        // window then closes 60 s after the last 6,000 bytes began. Every 11 ms is short.
        PaceCase{"AboveTheMinimumForMinutes", Every(9, 30000, 1), 9 * 24001 + 60000},
        PaceCase{"JustShortOfTheMinimum", Every(11, 5454, 1), 60000},
        // A fast start does not buy a slow finish: the window slides.
        PaceCase{"BurstThenDribble",
                 [] {
                     auto arrivals = Every(1000, 59, 10);
                     arrivals.insert(arrivals.begin(), {0, 1000000});
                     return arrivals;
                 }(),
                 60000}),
    [](const auto& info) { return std::string(info.param.name); });

// Against a site that sends its body piece by piece, with the window shortened: too slow a site
// fails with the read limit's message, a site fast enough over several windows does not.
class DribbleTest : public testing::Test {
protected:
    static site::Limits Shortened() {
        site::Limits limits;
        limits.connect = 5s;
        limits.read = 5s;
        limits.slowWindow = 400ms;
        limits.slowMinimum = 6000;
        return limits;
    }
    // The head, then `pieces` pieces of `bytes` bytes `milliseconds` apart.
    static peer::Script Dribble(int pieces, std::size_t bytes, int milliseconds) {
        peer::Script script{peer::ReadRequest(),
                            peer::Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                       std::to_string(pieces * bytes) + "\r\n\r\n")};
        for (int i = 0; i < pieces; ++i) {
            script.push_back(peer::Stall(milliseconds));
            script.push_back(peer::Send(std::string(bytes, 'd')));
        }
        return script;
    }
    std::string Fetch() {
        QByteArray buffer;
        try {
            client.Get(QStringLiteral("http://127.0.0.1:%1/slow").arg(server.Port()), buffer,
                       site::BodyKind::Picture);
        } catch (const site::Error& error) {
            return error.what();
        }
        return "ok, " + std::to_string(buffer.size()) + " bytes";
    }

    peer::ScriptedPeer server;
    site::SiteClient client{Shortened()};
};

TEST_F(DribbleTest, ASiteTooSlowFailsWithTheTimeout) {
    // 100 bytes every 40 ms: about 1,000 in a window, where 6,000 are needed.
    server.PushScript(Dribble(200, 100, 40));
    EXPECT_EQ(Fetch(), "Socket Error # 10060\r\nConnection timed out.");
}

TEST_F(DribbleTest, AFastStartDoesNotBuyASlowFinish) {
    peer::Script script = Dribble(200, 20, 40);
    script.insert(script.begin() + 2, peer::Send(std::string(50000, 'b')));
    script[1] = peer::Send("HTTP/1.1 200 OK\r\nContent-Length: 54000\r\n\r\n");
    server.PushScript(script);
    EXPECT_EQ(Fetch(), "Socket Error # 10060\r\nConnection timed out.");
}

TEST_F(DribbleTest, ASiteFastEnoughOverManyWindowsSucceeds) {
    // 3,000 bytes every 40 ms: about 30,000 in a window, for 1.2 s.
    server.PushScript(Dribble(30, 3000, 40));
    EXPECT_EQ(Fetch(), "ok, 90000 bytes");
}

} // namespace
