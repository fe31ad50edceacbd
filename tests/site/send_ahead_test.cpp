// Picture requests sent ahead on the one connection: each case harvests a listing page and its
// pictures from the loopback peer with the pictures planned, and again one at a time, and holds
// the two to the same bodies, the same errors and the same request bytes; then looks at what
// went over which connection.

#include "scripted_peer.h"
#include "site/site_client.h"
#include "site/site_errors.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using peer::Close;
using peer::ReadRequest;
using peer::Reply;
using peer::Send;
using peer::Stall;

constexpr std::size_t kAhead = 4;
constexpr auto kAheadStart = 300ms;
constexpr std::int64_t kPictureLimit = 64 * 1024;
constexpr int kPictures = 12;

site::Limits TestLimits() {
    site::Limits limits;
    limits.connect = 2s;
    limits.read = 3s;
    limits.picture = kPictureLimit;
    limits.ahead = kAhead;
    limits.aheadStart = kAheadStart;
    return limits;
}

std::string Ok(const std::string& body, const std::vector<std::string>& headers = {}) {
    return Reply("HTTP/1.1 200 OK", headers, body);
}

std::string PictureTarget(int index) {
    return "/cat/images/p" + std::to_string(index) + ".jpg";
}

std::string PictureBody(int index) {
    return "picture " + std::to_string(index) + std::string(std::size_t(index) * 100, 'j');
}

// What one fetch ended in: the body, or the error's message.
struct Outcome {
    bool ok = false;
    std::string body;
    std::string message;

    // A failed fetch may hold part of a body, as much as had come.
    bool operator==(const Outcome& other) const {
        return ok == other.ok && message == other.message && (!ok || body == other.body);
    }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << (o.ok ? "ok, " + std::to_string(o.body.size()) + " bytes" : o.message);
}

Outcome Fetch(site::SiteClient& client, const std::string& address,
              site::BodyKind kind = site::BodyKind::Picture) {
    Outcome outcome;
    QByteArray buffer;
    try {
        client.Get(QString::fromStdString(address), buffer, kind);
        outcome.ok = true;
    } catch (const site::Error& e) {
        outcome.message = e.what();
    }
    outcome.body = buffer.toStdString();
    return outcome;
}

class SendAheadTest : public testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = std::make_unique<peer::ScriptedPeer>(); }
    static void TearDownTestSuite() { peer_.reset(); }
    void SetUp() override { peer_->Clear(); }

    static std::string Base() { return "http://127.0.0.1:" + std::to_string(peer_->Port()); }
    static std::string HostPort() { return "127.0.0.1:" + std::to_string(peer_->Port()); }

    static QStringList Pictures(int count = kPictures) {
        QStringList addresses;
        for (int i = 1; i <= count; ++i) {
            addresses << QString::fromStdString(Base() + PictureTarget(i));
        }
        return addresses;
    }

    // The listing sets a cookie; every picture answers with its own body unless `replies` says
    // otherwise.
    static void RouteSite(const std::map<int, peer::Script>& replies = {}) {
        peer_->Route("/cat/index.php", Ok("listing", {"Set-Cookie: sid=abc"}));
        for (int i = 1; i <= kPictures; ++i) {
            const auto special = replies.find(i);
            peer_->RouteActions(PictureTarget(i), special != replies.end()
                                                      ? special->second
                                                      : peer::Script{Send(Ok(PictureBody(i)))});
        }
        peer_->Route("/cat/other.php", Ok("other"));
    }

    // The listing, then every picture in order, planned or one at a time, each fetch's outcome
    // kept whatever the one before it came to.
    static std::vector<Outcome> Harvest(site::SiteClient& client, bool planned,
                                        int count = kPictures) {
        std::vector<Outcome> outcomes{
            Fetch(client, Base() + "/cat/index.php", site::BodyKind::Page)};
        if (planned) {
            client.PlanAhead(Pictures(count), site::BodyKind::Picture);
        }
        for (const QString& address : Pictures(count)) {
            outcomes.push_back(Fetch(client, address.toStdString()));
        }
        return outcomes;
    }

    static std::string Target(const std::string& request) {
        const auto from = request.find(' ') + 1;
        return request.substr(from, request.find(' ', from) - from);
    }

    // The requests each target got, in order, the checks of the pairing left out.
    static std::map<std::string, std::vector<std::string>> ByTarget() {
        std::map<std::string, std::vector<std::string>> requests;
        for (const auto& request : WithoutChecks(peer_->ReceivedRequests())) {
            requests[Target(request.bytes)].push_back(request.bytes);
        }
        return requests;
    }

    // Every request but the checks: on each connection, a target asked for again is a check.
    static std::vector<peer::Received> WithoutChecks(const std::vector<peer::Received>& all) {
        std::vector<peer::Received> kept;
        std::map<int, std::set<std::string>> asked;
        for (const auto& request : all) {
            if (asked[request.connection].insert(Target(request.bytes)).second) {
                kept.push_back(request);
            }
        }
        return kept;
    }

    // The checks that went on `connection`.
    static int Checks(int connection) {
        const auto all = On(connection);
        return int(all.size() - WithoutChecks(all).size());
    }

    // The same harvest one at a time with a fresh client against the same site: its outcomes
    // and the one request each target got.
    struct OneAtATime {
        std::vector<Outcome> outcomes;
        std::map<std::string, std::string> requests;
    };
    template <typename Route>
    static OneAtATime HarvestOneAtATime(Route route, int count = kPictures) {
        peer_->Clear();
        route();
        OneAtATime baseline;
        {
            site::SiteClient client(TestLimits());
            baseline.outcomes = Harvest(client, false, count);
        }
        EXPECT_TRUE(peer_->WaitForClosedConnections(peer_->Connections()));
        // A site that closes connections unasked may see a request twice (the connection it
        // went on had died before any byte of its answer came).
        for (const auto& [target, requests] : ByTarget()) {
            EXPECT_LE(requests.size(), 2u) << target;
            baseline.requests[target] = requests.back();
        }
        peer_->Clear();
        route();
        return baseline;
    }

    // Every target was asked for at most twice, and the answer that was used came for exactly
    // the request a harvest one at a time sends.
    static void ExpectRequestsAsOneAtATime(const OneAtATime& baseline, std::size_t mostSends = 2) {
        for (const auto& [target, requests] : ByTarget()) {
            EXPECT_LE(requests.size(), mostSends) << target;
            ASSERT_TRUE(baseline.requests.contains(target)) << target;
            EXPECT_EQ(requests.back(), baseline.requests.at(target)) << target;
        }
    }

    // Requests that came on `connection`, in order.
    static std::vector<peer::Received> On(int connection) {
        std::vector<peer::Received> on;
        for (const auto& request : peer_->ReceivedRequests()) {
            if (request.connection == connection) {
                on.push_back(request);
            }
        }
        return on;
    }

    // How many answers were owed on the connection when each of its requests came, that one
    // included: 1 throughout for requests sent one at a time.
    static std::vector<int> OwedAtArrival(int connection) {
        std::vector<int> owed;
        const auto requests = On(connection);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            owed.push_back(int(i) + 1 - requests[i].sendsBefore);
        }
        return owed;
    }

    static std::unique_ptr<peer::ScriptedPeer> peer_;
};

std::unique_ptr<peer::ScriptedPeer> SendAheadTest::peer_;

int Largest(const std::vector<int>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// --- the plain case ---

TEST_F(SendAheadTest, SendsAheadTheExactRequestsOfOneAtATimeOnTheOneConnection) {
    const OneAtATime baseline = HarvestOneAtATime([] { RouteSite(); });
    site::SiteClient client(TestLimits());
    EXPECT_EQ(Harvest(client, true), baseline.outcomes);
    EXPECT_EQ(peer_->Connections(), 1);
    ExpectRequestsAsOneAtATime(baseline);
    const auto requests = WithoutChecks(On(1));
    ASSERT_EQ(requests.size(), std::size_t(kPictures + 1));
    const std::vector<int> owed = OwedAtArrival(1);
    // The connection's first request went alone, and so did the first picture, which the checks
    // of the pairing then ask for again; then up to kAhead answers were owed at once, the checks'
    // included.
    EXPECT_EQ(owed[0], 1);
    EXPECT_EQ(owed[1], 1);
    EXPECT_EQ(requests[1].sendsBefore, 1) << "the first picture went before the listing's answer";
    EXPECT_EQ(Largest(owed), int(kAhead));
    EXPECT_GT(Checks(1), 0);
    // The same request bytes as one at a time, the cookie included.
    EXPECT_EQ(requests[1].bytes, "GET " + PictureTarget(1) + " HTTP/1.1\r\nHost: " + HostPort() +
                                     "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                                     "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                     "Cookie: sid=abc\r\nCookie2: $Version=\"1\"\r\n\r\n");
}

TEST_F(SendAheadTest, AnswersAreReadOnlyWhenAskedForAndTheNextRunPlansAgain) {
    RouteSite();
    site::SiteClient client(TestLimits());
    const auto first = Harvest(client, true, 3);
    EXPECT_TRUE(first.back().ok);
    // The next run's listing and pictures go over the same connection.
    const auto second = Harvest(client, true, 3);
    EXPECT_EQ(second, first);
    EXPECT_EQ(peer_->Connections(), 1);
    // An address asked for out of the plan's order drops the plan and is fetched on its own.
    client.PlanAhead(Pictures(), site::BodyKind::Picture);
    EXPECT_EQ(Fetch(client, Base() + PictureTarget(1)).body, PictureBody(1));
    EXPECT_EQ(Fetch(client, Base() + PictureTarget(5)).body, PictureBody(5));
    EXPECT_EQ(Fetch(client, Base() + PictureTarget(2)).body, PictureBody(2));
}

// --- how a run may end with answers owed ---

enum class Ending { DropPlan, UnplannedAddress, NewPlan, ThrowingHook };

struct EndingCase {
    const char* name;
    Ending ending;
};
void PrintTo(const EndingCase& c, std::ostream* os) {
    *os << c.name;
}

struct Stopped : std::runtime_error {
    Stopped() : std::runtime_error("stopped") {}
};

class OwedAnswersTest : public SendAheadTest, public testing::WithParamInterface<EndingCase> {};

// Whatever ends the plan, the answers still owed never reach a later fetch.
TEST_P(OwedAnswersTest, NeverReachALaterFetch) {
    RouteSite({{2, peer::Fault::StallThenReply(300, Ok(PictureBody(2)))}});
    // Slow enough that answers are still on their way when the run ends.
    peer_->SetRoundTrip(40);
    site::SiteClient client(TestLimits());
    EXPECT_TRUE(Fetch(client, Base() + "/cat/index.php", site::BodyKind::Page).ok);
    client.PlanAhead(Pictures(), site::BodyKind::Picture);
    EXPECT_EQ(Fetch(client, Base() + PictureTarget(1)).body, PictureBody(1));
    switch (GetParam().ending) {
    case Ending::DropPlan:
        client.DropPlan();
        break;
    case Ending::UnplannedAddress:
        break;
    case Ending::NewPlan:
        client.PlanAhead({QString::fromStdString(Base() + "/cat/other.php")}, site::BodyKind::Page);
        break;
    case Ending::ThrowingHook: {
        client.SetWaitHook([] { throw Stopped(); });
        QByteArray buffer;
        EXPECT_THROW(client.Get(QString::fromStdString(Base() + PictureTarget(2)), buffer,
                                site::BodyKind::Picture),
                     Stopped);
        client.SetWaitHook({});
        client.DropPlan();
        break;
    }
    }
    EXPECT_EQ(Fetch(client, Base() + "/cat/other.php", site::BodyKind::Page).body, "other");
    EXPECT_EQ(Fetch(client, Base() + PictureTarget(7)).body, PictureBody(7));
}

INSTANTIATE_TEST_SUITE_P(Endings, OwedAnswersTest,
                         testing::Values(EndingCase{"DropPlan", Ending::DropPlan},
                                         EndingCase{"UnplannedAddress", Ending::UnplannedAddress},
                                         EndingCase{"NewPlan", Ending::NewPlan},
                                         EndingCase{"ThrowingHook", Ending::ThrowingHook}),
                         [](const auto& info) { return std::string(info.param.name); });

// A hook that throws mid-fetch abandons that fetch alone: the plan goes on with the next picture.
TEST_F(SendAheadTest, AThrowingHookMidFetchLeavesTheClientReadyForTheRestOfThePlan) {
    RouteSite({{2, peer::Fault::StallThenReply(300, Ok(PictureBody(2)))}});
    peer_->SetRoundTrip(60);
    site::SiteClient client(TestLimits());
    EXPECT_TRUE(Fetch(client, Base() + "/cat/index.php", site::BodyKind::Page).ok);
    client.PlanAhead(Pictures(), site::BodyKind::Picture);
    EXPECT_EQ(Fetch(client, Base() + PictureTarget(1)).body, PictureBody(1));
    int calls = 0;
    client.SetWaitHook([&calls] {
        if (++calls == 1) {
            throw Stopped();
        }
    });
    QByteArray buffer;
    EXPECT_THROW(client.Get(QString::fromStdString(Base() + PictureTarget(2)), buffer,
                            site::BodyKind::Picture),
                 Stopped);
    for (int i = 3; i <= kPictures; ++i) {
        EXPECT_EQ(Fetch(client, Base() + PictureTarget(i)).body, PictureBody(i)) << i;
    }
}

// --- answers in the middle of a plan ---

struct MiddleCase {
    const char* name;
    std::map<int, peer::Script> replies; // pictures answered otherwise than with their body
    int connections;                     // with the pictures planned; 0: not counted
    std::size_t mostSends = 2;           // requests for one target
};
void PrintTo(const MiddleCase& c, std::ostream* os) {
    *os << c.name;
}

class MiddleAnswerTest : public SendAheadTest, public testing::WithParamInterface<MiddleCase> {};

TEST_P(MiddleAnswerTest, EndsAsOneAtATimeWithTheSameRequests) {
    const auto& c = GetParam();
    const OneAtATime baseline = HarvestOneAtATime([&c] { RouteSite(c.replies); });
    site::SiteClient client(TestLimits());
    EXPECT_EQ(Harvest(client, true), baseline.outcomes);
    EXPECT_TRUE(peer_->WaitForClosedConnections(peer_->Connections() - 1));
    ExpectRequestsAsOneAtATime(baseline, c.mostSends);
    if (c.connections > 0) {
        EXPECT_EQ(peer_->Connections(), c.connections);
    }
    // A fresh connection's first request went alone.
    for (int connection = 1; connection <= peer_->Connections(); ++connection) {
        const auto owed = OwedAtArrival(connection);
        ASSERT_FALSE(owed.empty());
        EXPECT_EQ(owed[0], 1) << "connection " << connection;
        EXPECT_LE(Largest(owed), int(kAhead)) << "connection " << connection;
    }
}

const std::string kLargePicture(kPictureLimit + 1, 'L');

peer::Script Answer(const std::string& reply) {
    return {Send(reply)};
}

INSTANTIATE_TEST_SUITE_P(
    Middle, MiddleAnswerTest,
    testing::Values(
        // A failing status read to its end keeps the connection and the plan.
        MiddleCase{"NotFound", {{4, Answer(Reply("HTTP/1.1 404 Not Found", {}, "missing"))}}, 1},
        MiddleCase{"NoContent", {{4, Answer("HTTP/1.1 204 No Content\r\n\r\n")}}, 1},
        MiddleCase{"Chunked",
                   {{4, Answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n")}},
                   1},
        MiddleCase{"Redirect", {{4, Answer(Reply("HTTP/1.1 302 Found", {"Location: /x"}, ""))}}, 1},
        // The site ends the connection with the requests after it owed: they go again on a
        // fresh one, and so does the answer that closed it, which no check confirmed: alone, it
        // closes that one too.
        MiddleCase{"ConnectionClose", {{4, Answer(Ok(PictureBody(4), {"Connection: close"}))}}, 3},
        MiddleCase{
            "ProxyConnectionClose",
            {{4, Answer(Reply("HTTP/1.0 200 OK", {"Proxy-Connection: close"}, PictureBody(4)))}},
            3},
        // The close that ends the body may reset the connection (requests sent ahead came
        // unread) before the answers ahead of it were read: those go again, and the requests
        // after them may go a third time, alone, once the site has shown its connections end too
        // soon for requests sent ahead.
        MiddleCase{"BodyUntilClose",
                   {{4, {Send("HTTP/1.1 200 OK\r\n\r\n" + PictureBody(4)), Close()}}},
                   0,
                   3},
        // A body over the limit fails its fetch and costs its connection; read while other
        // answers were owed, it goes again alone first, and costs that one.
        MiddleCase{"BodyLimit", {{4, Answer(Ok(kLargePicture))}}, 3},
        // A cookie set by a picture's answer goes with every later request: those already sent
        // ahead with the old Cookie line go again, with the new one, on a fresh connection.
        MiddleCase{"CookieSetByAPicture",
                   {{4, Answer(Ok(PictureBody(4), {"Set-Cookie: seen=4; Path=/cat"}))}},
                   2},
        MiddleCase{"CookieChangedByAPicture",
                   {{4, Answer(Ok(PictureBody(4), {"Set-Cookie: sid=new"}))}},
                   2},
        MiddleCase{"CookieRemovedByAPicture",
                   {{4, Answer(Ok(PictureBody(4), {"Set-Cookie: sid=; Max-Age=0"}))}},
                   2},
        // A cookie for other paths leaves the requests sent ahead as they are.
        MiddleCase{"CookieForOtherPaths",
                   {{4, Answer(Ok(PictureBody(4), {"Set-Cookie: elsewhere=1; Path=/other"}))}},
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

// The requests sent ahead with the old Cookie line went again with the new one.
TEST_F(SendAheadTest, RequestsSentAheadGoAgainWithANewCookieLine) {
    RouteSite({{2, {Send(Ok(PictureBody(2), {"Set-Cookie: seen=2; Path=/cat"}))}}});
    site::SiteClient client(TestLimits());
    Harvest(client, true, 6);
    const auto first = On(1);
    const auto second = On(2);
    // The listing, the first picture with those sent ahead along, and one more after its answer.
    ASSERT_EQ(first.size(), 2u + kAhead);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first[3].bytes.find("Cookie: sid=abc\r\n"), std::string::npos);
    EXPECT_EQ(second[0].bytes.substr(0, second[0].bytes.find(' ', 4)), "GET " + PictureTarget(3));
    EXPECT_NE(second[0].bytes.find("Cookie: seen=2; sid=abc\r\n"), std::string::npos);
}

// --- sites that keep connections short ---

struct KeepAliveCase {
    const char* name;
    int answers;
    bool announce;
};
void PrintTo(const KeepAliveCase& c, std::ostream* os) {
    *os << c.name;
}

class KeepAliveLimitTest : public SendAheadTest,
                           public testing::WithParamInterface<KeepAliveCase> {};

// A site that ends each connection after a few answers, as servers' keep-alive limits do: the
// requests owed go again on the next connection, each once at most.
TEST_P(KeepAliveLimitTest, RequestsOwedAtTheCloseGoAgainOnce) {
    const auto& c = GetParam();
    const auto route = [&c] {
        RouteSite();
        peer_->SetAnswersPerConnection(c.answers, c.announce);
    };
    const OneAtATime baseline = HarvestOneAtATime(route);
    site::SiteClient client(TestLimits());
    EXPECT_EQ(Harvest(client, true), baseline.outcomes);
    // Without a word from the site, a request sent alone may yet go on a connection found
    // dead before any byte of its answer, and go once more on a fresh one, as one at a time.
    ExpectRequestsAsOneAtATime(baseline, c.announce ? 2 : 3);
}

INSTANTIATE_TEST_SUITE_P(Limits, KeepAliveLimitTest,
                         testing::Values(KeepAliveCase{"OneAnswerAnnounced", 1, true},
                                         KeepAliveCase{"OneAnswerSilent", 1, false},
                                         KeepAliveCase{"TwoAnswersAnnounced", 2, true},
                                         KeepAliveCase{"TwoAnswersSilent", 2, false},
                                         KeepAliveCase{"FiveAnswersAnnounced", 5, true},
                                         KeepAliveCase{"FiveAnswersSilent", 5, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- sites that do not answer requests sent ahead ---

// A site that answers the first of the requests sent together and ignores the rest: once the
// next answer has not begun within the bound, the rest go one at a time, and nothing is sent ahead
// to that site again.
TEST_F(SendAheadTest, APeerThatAnswersOnlyTheFirstOfTheRequestsSentAhead) {
    peer_->PushScript({ReadRequest(), Send(Ok("listing")), ReadRequest(), Send(Ok(PictureBody(1))),
                       Stall(30000)});
    peer::Script oneAtATime;
    for (int i = 2; i <= 5; ++i) {
        oneAtATime.push_back(ReadRequest());
        oneAtATime.push_back(Send(Ok(PictureBody(i))));
    }
    peer_->PushScript(oneAtATime);
    site::SiteClient client(TestLimits());
    const auto start = std::chrono::steady_clock::now();
    const auto outcomes = Harvest(client, true, 5);
    EXPECT_GE(std::chrono::steady_clock::now() - start, kAheadStart);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(outcomes[std::size_t(i)].body, PictureBody(i)) << i;
    }
    EXPECT_EQ(peer_->Connections(), 2);
    EXPECT_EQ(Largest(OwedAtArrival(2)), 1);

    // The next run, on the same connection: one at a time still.
    peer_->Clear();
    RouteSite();
    Harvest(client, true, 6);
    EXPECT_EQ(Largest(OwedAtArrival(1)), 1);
}

// A site that closes each connection after one answer without saying so: the requests sent
// ahead got no answer before the close, so the site is sent one request at a time from then on.
TEST_F(SendAheadTest, APeerThatClosesBeforeAnyAnswerSentAheadGetsOneAtATime) {
    RouteSite();
    peer_->SetAnswersPerConnection(1, false);
    site::SiteClient client(TestLimits());
    const auto outcomes = Harvest(client, true);
    for (int i = 1; i <= kPictures; ++i) {
        EXPECT_EQ(outcomes[std::size_t(i)].body, PictureBody(i)) << i;
    }
    // Requests went ahead on a connection or two; after them, one at a time.
    int ahead = 0;
    for (int connection = 1; connection <= peer_->Connections(); ++connection) {
        ahead += Largest(OwedAtArrival(connection)) > 1 ? 1 : 0;
    }
    EXPECT_LE(ahead, 2);
}

// An answer that runs past its announced length puts its surplus in front of the next answer
// asked ahead: that one, and the rest, go again one at a time, as a harvest one at a time would
// have fetched them.
TEST_F(SendAheadTest, AnAnswerThatOverrunsItsLengthSendsTheRestOneAtATime) {
    const auto route = [] {
        RouteSite({{3, {Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npicture 3 and more")}}});
    };
    const OneAtATime baseline = HarvestOneAtATime(route);
    site::SiteClient client(TestLimits());
    EXPECT_EQ(Harvest(client, true), baseline.outcomes);
    ExpectRequestsAsOneAtATime(baseline);
}

// --- where requests go ahead ---

// An HTTP/1.0 answer keeps its connection only with "Connection: keep-alive": behind one
// without it the connection is still reused one request at a time, as ever, but nothing goes
// ahead on it, since the site may close it at any moment.
struct Http10Case {
    const char* name;
    std::vector<std::string> headers;
    int mostOwed;
};
void PrintTo(const Http10Case& c, std::ostream* os) {
    *os << c.name;
}
class Http10Test : public SendAheadTest, public testing::WithParamInterface<Http10Case> {};

TEST_P(Http10Test, SendsAheadOnlyBehindAnAnswerThatKeepsTheConnection) {
    const Http10Case& c = GetParam();
    const auto route = [&c] {
        const auto answer = [&c](const std::string& body) {
            return Reply("HTTP/1.0 200 OK", c.headers, body);
        };
        peer_->Route("/cat/index.php", answer("listing"));
        for (int i = 1; i <= kPictures; ++i) {
            peer_->Route(PictureTarget(i), answer(PictureBody(i)));
        }
    };
    const OneAtATime baseline = HarvestOneAtATime(route);
    site::SiteClient client(TestLimits());
    EXPECT_EQ(Harvest(client, true), baseline.outcomes);
    EXPECT_EQ(peer_->Connections(), 1);
    ExpectRequestsAsOneAtATime(baseline, 1);
    EXPECT_EQ(Largest(OwedAtArrival(1)), c.mostOwed);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Http10Test,
    testing::Values(Http10Case{"WithoutKeepAlive", {}, 1},
                    Http10Case{"WithKeepAlive", {"Connection: Keep-Alive"}, int(kAhead)}),
    [](const auto& info) { return std::string(info.param.name); });

// Only to the host and port of the connection that served the answer before.
TEST_F(SendAheadTest, OnlyOnAConnectionToThePicturesHostAndPort) {
    RouteSite();
    site::SiteClient client(TestLimits());
    EXPECT_TRUE(Fetch(client, Base() + "/cat/index.php", site::BodyKind::Page).ok);
    const std::string otherHost = "http://localhost:" + std::to_string(peer_->Port());
    QStringList addresses;
    for (int i = 1; i <= 6; ++i) {
        addresses << QString::fromStdString((i <= 2 ? Base() : otherHost) + PictureTarget(i));
    }
    client.PlanAhead(addresses, site::BodyKind::Picture);
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(Fetch(client, addresses[i - 1].toStdString()).body, PictureBody(i)) << i;
    }
    // The listing and the first two pictures on the first connection, the rest on the second,
    // whose first request went alone.
    ASSERT_EQ(WithoutChecks(On(1)).size(), 3u);
    for (const auto& request : On(1)) {
        EXPECT_NE(request.bytes.find("Host: " + HostPort() + "\r\n"), std::string::npos);
    }
    ASSERT_EQ(WithoutChecks(On(2)).size(), 4u);
    EXPECT_EQ(OwedAtArrival(2)[0], 1);
    EXPECT_GT(Largest(OwedAtArrival(2)), 1);
}

// A page whose addresses are relative goes ahead as the same requests one at a time sends.
TEST_F(SendAheadTest, RelativeAddressesAreReadAgainstTheOneBefore) {
    RouteSite();
    site::SiteClient client(TestLimits());
    EXPECT_TRUE(Fetch(client, Base() + "/cat/index.php", site::BodyKind::Page).ok);
    const QStringList addresses{u"images/p1.jpg"_s, u"p2.jpg"_s, u"../images/p3.jpg"_s,
                                u"\\cat\\images\\p4.jpg"_s, u"p5.jpg"_s};
    client.PlanAhead(addresses, site::BodyKind::Picture);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(Fetch(client, addresses[i - 1].toStdString()).body, PictureBody(i)) << i;
    }
    EXPECT_EQ(peer_->Connections(), 1);
    EXPECT_GT(Largest(OwedAtArrival(1)), 1);
}

// --- sites and intermediaries that mishandle requests sent ahead ---

// Whatever the site does to requests sent ahead, every picture is its own: the checks of the
// pairing catch the shift, and what they did not confirm goes again one at a time.
struct MishandlingCase {
    const char* name;
    peer::ScriptedPeer::Mishandling mishandling;
    std::map<int, peer::Script> replies;
    // One at a time gives the same outcomes; false where the site's fault makes one at a time
    // itself a matter of timing (an unasked answer may come before or after the next request).
    bool sameAsOneAtATime = true;
    std::size_t ahead = kAhead; // deep enough for groups of two behind each check
};
void PrintTo(const MishandlingCase& c, std::ostream* os) {
    *os << c.name;
}

class MishandlingTest : public SendAheadTest,
                        public testing::WithParamInterface<MishandlingCase> {};

TEST_P(MishandlingTest, EveryPictureIsItsOwn) {
    const MishandlingCase& c = GetParam();
    const auto route = [&c] {
        RouteSite(c.replies);
        peer_->SetMishandling(c.mishandling);
    };
    site::Limits limits = TestLimits();
    limits.read = 1s;
    limits.ahead = c.ahead;
    std::vector<Outcome> baseline;
    if (c.sameAsOneAtATime) {
        peer_->Clear();
        route();
        site::SiteClient oneAtATime(limits);
        baseline = Harvest(oneAtATime, false);
    }
    peer_->Clear();
    route();
    site::SiteClient client(limits);
    const auto outcomes = Harvest(client, true);
    for (int i = 1; i <= kPictures; ++i) {
        const Outcome& outcome = outcomes[std::size_t(i)];
        if (outcome.ok) {
            EXPECT_EQ(outcome.body, PictureBody(i)) << "picture " << i;
        } else {
            EXPECT_TRUE(c.replies.contains(i)) << "picture " << i << ": " << outcome.message;
        }
    }
    if (c.sameAsOneAtATime) {
        EXPECT_EQ(outcomes, baseline);
    }
}

std::string Overstated(int index) {
    const std::string body = PictureBody(index);
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size() + 10) + "\r\n\r\n" +
           body;
}

std::string LengthList(int index) {
    const std::string body = PictureBody(index);
    const std::string length = std::to_string(body.size());
    return "HTTP/1.1 200 OK\r\nContent-Length: " + length + ", " + length + "\r\n\r\n" + body;
}

// Pictures with entity tags, so that checks ask with If-None-Match; picture 4's answer has an
// unasked one behind it, and picture 5 answers 304 with no tag: shifted into a check's place,
// that 304 must not pass for the check's.
std::map<int, peer::Script> TaggedWithAnUntagged304() {
    std::map<int, peer::Script> replies;
    for (int i = 1; i <= kPictures; ++i) {
        const std::string tag = "ETag: \"p" + std::to_string(i) + "\"";
        replies[i] = {Send(Ok(PictureBody(i), {tag}))};
    }
    // (Routes of their own, so any picture may fail here: none but the fifth does.)
    replies[4] = {Send(Ok(PictureBody(4), {"ETag: \"p4\""}) + Ok("unasked 4"))};
    replies[5] = {Send("HTTP/1.1 304 Not Modified\r\n\r\n")};
    return replies;
}

INSTANTIATE_TEST_SUITE_P(
    Sites, MishandlingTest,
    testing::Values(
        MishandlingCase{"DropsRequestsSentAhead", {.dropsRequestsSentAhead = true}, {}},
        MishandlingCase{
            "AnswersOnceUnasked", {.unaskedAfter = 4, .unasked = Ok("unasked")}, {}, false},
        MishandlingCase{"RotatesItsCookie", {.rotatesCookie = true}, {}, false},
        // The length overstated: the body takes the head of the answer after it.
        MishandlingCase{"OverstatesALength", {}, {{3, {Send(Overstated(3))}}}},
        MishandlingCase{
            "OverstatesALengthWithIdleClose", {.idleCloseMs = 150}, {{3, {Send(Overstated(3))}}}},
        // A length list is no length of our reading: the body runs until the site closes the
        // idle connection, and with answers behind it, it would take them too.
        MishandlingCase{
            "LengthListWithIdleClose", {.idleCloseMs = 150}, {{3, {Send(LengthList(3))}}}},
        MishandlingCase{"AnUntagged304ShiftedIntoACheck", {}, TaggedWithAnUntagged304(), false, 8},
        MishandlingCase{"LengthAndChunked",
                        {},
                        {{3,
                          {Send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n" +
                                std::to_string(PictureBody(3).size()) + "\r\n")}}},
                        false}),
    [](const auto& info) { return std::string(info.param.name); });

// A site whose every answer sets a new cookie sends each request ahead again and again: after a
// few such resends it gets one request at a time, which costs it no more than one at a time.
TEST_F(SendAheadTest, ARotatingCookieEndsInOneAtATime) {
    RouteSite();
    peer_->SetMishandling({.rotatesCookie = true});
    site::SiteClient client(TestLimits());
    Harvest(client, true);
    EXPECT_LE(WithoutChecks(peer_->ReceivedRequests()).size(), std::size_t(2 * (kPictures + 1)));
    // Each picture went last with the cookie of the answer before it, as one at a time sends it.
    const auto requests = WithoutChecks(peer_->ReceivedRequests());
    const auto last = ByTarget();
    EXPECT_NE(last.at(PictureTarget(kPictures)).back().find("Cookie: "), std::string::npos);
    EXPECT_EQ(Largest(OwedAtArrival(peer_->Connections())), 1);
}

// What the client learns of a moment fades: a picture the site is slow with, or one early close,
// does not make it send one request at a time for good.
class LearningTest : public SendAheadTest {
protected:
    static constexpr int kMany = 60;
    static void RouteMany(int slowPicture) {
        // Far enough that answers owed pile up as they would over a real link.
        peer_->SetRoundTrip(10);
        peer_->Route("/cat/index.php", Ok("listing"));
        for (int i = 1; i <= kMany; ++i) {
            peer_->RouteActions(PictureTarget(i),
                                i == slowPicture
                                    ? peer::Fault::StallThenReply(2500, Ok(PictureBody(i)))
                                    : peer::Script{Send(Ok(PictureBody(i)))});
        }
    }
    // A bound on an answer's start well above what a loaded machine may take to serve one, so
    // that only the slow picture passes it.
    static site::Limits LearningLimits() {
        site::Limits limits = TestLimits();
        limits.aheadStart = 1500ms;
        limits.read = 5s;
        return limits;
    }
    static void ExpectOwnPicturesAndAheadAtTheEnd(const std::vector<Outcome>& outcomes) {
        for (int i = 1; i <= kMany; ++i) {
            EXPECT_EQ(outcomes[std::size_t(i)].body, PictureBody(i)) << i;
        }
        // The last pictures went ahead again, as deep as before.
        const auto last = OwedAtArrival(peer_->Connections());
        const std::vector<int> tail(last.end() - std::min<std::ptrdiff_t>(10, std::ssize(last)),
                                    last.end());
        EXPECT_EQ(Largest(tail), int(kAhead));
    }
};

TEST_F(LearningTest, ASlowPictureThenAFastSite) {
    RouteMany(5);
    site::SiteClient client(LearningLimits());
    ExpectOwnPicturesAndAheadAtTheEnd(Harvest(client, true, kMany));
}

TEST_F(LearningTest, AnEarlyCloseThenAPlainSite) {
    peer_->PushScript({ReadRequest(), Send(Ok("listing")), ReadRequest(), Send(Ok(PictureBody(1))),
                       ReadRequest(), Send(Ok(PictureBody(2))), Close()});
    RouteMany(0);
    site::SiteClient client(LearningLimits());
    ExpectOwnPicturesAndAheadAtTheEnd(Harvest(client, true, kMany));
    EXPECT_EQ(peer_->Connections(), 2);
}

// A reset in the middle of an answer on a reused connection, one request at a time: its answer
// had begun, so the request never goes again and the fetch fails with the reset.
TEST_F(SendAheadTest, AResetMidAnswerOneAtATimeIsNeverSentAgain) {
    if (const char* why = peer::socket_calls::ResetArrivesAsClose()) {
        GTEST_SKIP() << why;
    }
    RouteSite(
        {{2,
          {Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npart"), Stall(50), peer::Reset()}}});
    site::Limits limits = TestLimits();
    limits.ahead = 1;
    site::SiteClient client(limits);
    const auto outcomes = Harvest(client, false, 3);
    EXPECT_TRUE(outcomes[1].ok);
    EXPECT_FALSE(outcomes[2].ok);
    EXPECT_NE(outcomes[2].message.find("10054"), std::string::npos) << outcomes[2].message;
    EXPECT_TRUE(outcomes[3].ok);
    EXPECT_EQ(ByTarget()[PictureTarget(2)].size(), 1u);
}

} // namespace
