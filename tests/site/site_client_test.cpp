#include "scripted_peer.h"
#include "site/site_client.h"
#include "site/site_errors.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>
#include <string>
#include <string_view>

namespace {

using peer::Close;
using peer::ReadRequest;
using peer::Reply;
using peer::Send;
using peer::Stall;

// Sits between Accept-Encoding and the cookie lines in ExpectedRequest. Requests are compared as
// whole strings, so its spelling and line end count as well.
constexpr const char* kUserAgentLine = "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

// Builds the whole request head in the order the client must send it. cookieLines has to bring its
// own line ends, because only the blank line that closes the head is added after it. When it is
// empty, the head ends right after the User-Agent line.
std::string ExpectedRequest(const std::string& target, const std::string& host,
                            const std::string& cookieLines = {}) {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nAccept: text/html, */*\r\nAccept-Encoding: identity\r\n" + kUserAgentLine +
           cookieLines + "\r\n";
}

// Each header is given as "Name: value" without a line end.
std::string Ok(const std::string& body, const std::vector<std::string>& headers = {}) {
    return Reply("HTTP/1.1 200 OK", headers, body);
}

// What one fetch ended in: the body, or the error's message and numbers.
struct Result {
    // Stays false unless Get returned normally, so a caught error needs no extra flag.
    bool ok = false;
    // Can hold data even when ok is false: a chunked answer cut off after "abc" leaves "abc" here
    // along with the error.
    QByteArray body;
    std::string message;
    // Set only from a ProtocolError. It is the HTTP status, or -1 when the status line has no
    // number, and it stays 0 for the other errors.
    int code = 0;
    // Set only from a SocketError, so a reset shows up here and not in code.
    int lastError = 0;
};

// Catches the two specific error types ahead of site::Error, because only they carry a number; a
// plain site::Error leaves both numbers at 0. Any exception of another type escapes and fails the
// test.
Result Fetch(site::SiteClient& client, const std::string& address) {
    Result result;
    try {
        // The client writes straight into result.body, so whatever it stored before throwing is
        // still there for the test to check.
        client.Get(QString::fromStdString(address), result.body);
        result.ok = true;
    } catch (const site::ProtocolError& e) {
        result.message = e.what();
        result.code = e.ErrorCode();
    } catch (const site::SocketError& e) {
        result.message = e.what();
        result.lastError = e.LastError();
    } catch (const site::Error& e) {
        result.message = e.what();
    }
    return result;
}

// GoogleTest makes a new fixture object for each test, which gives each test its own client_. The
// peer is static, so its port stays the same throughout a suite.
class SiteClientTest : public testing::Test {
protected:
    // Runs once per suite, also for the parameterized suites derived from this one. They use the
    // same static pointer one after the other, which works because each suite resets it at its
    // end.
    static void SetUpTestSuite() { peer_ = std::make_unique<peer::ScriptedPeer>(); }
    static void TearDownTestSuite() { peer_.reset(); }
    // Tests compare absolute numbers such as Connections() == 1 and index Requests() from 0, so
    // they rely on nothing being left over from the previous test.
    void SetUp() override { peer_->Clear(); }

    // Has no trailing slash, so a case can append an empty path and see what the client sends for
    // an address without one.
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(peer_->Port()); }
    // The Host header value expected for addresses made with Base(): the port is part of it.
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(peer_->Port()); }

    static std::unique_ptr<peer::ScriptedPeer> peer_;
    // The second limit is the one that ends a silent read, as ASilentSiteTimesOut shows by
    // shortening it. At five seconds it is far below the 30-second stalls in the answer cases, so
    // a client that wrongly waited there would report a timeout instead of the expected message.
    site::SiteClient client_{site::Limits{std::chrono::seconds(5), std::chrono::seconds(5)}};
};

// The static member needs this definition outside the class. It is null until a suite's set-up has
// run.
std::unique_ptr<peer::ScriptedPeer> SiteClientTest::peer_;

// --- the request, byte for byte ---

struct RequestCase {
    // Also becomes part of the GoogleTest test name, so it must be unique within the list and made
    // of letters and digits, without spaces or punctuation.
    const char* name;
    std::string path;   // appended to the peer's base address
    std::string target; // on the wire
};
// GoogleTest finds this overload by argument type and prints the case by its name instead of
// dumping the bytes of the struct.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

class RequestBytesTest : public SiteClientTest, public testing::WithParamInterface<RequestCase> {};

TEST_P(RequestBytesTest, SendsExactlyTheRequestLineAndFourHeaders) {
    peer_->PushScript({ReadRequest(), Send(Ok("x"))});
    const auto result = Fetch(client_, Base() + GetParam().path);
    EXPECT_TRUE(result.ok) << result.message;
    const auto requests = peer_->Requests();
    // Must be an ASSERT: with no recorded request, the index below would run past the end of the
    // vector.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], ExpectedRequest(GetParam().target, HostPort()));
}

// Backslashes become slashes, while spaces, line breaks and non-ASCII bytes are percent-encoded
// one byte at a time, so the two-byte letter d1 84 turns into %D1%84. Because CR LF becomes
// %0D%0A, text after a line break stays inside the request line and cannot start a header or a
// second request. The fragment from "#" on is not sent, and an empty path is sent as "/".
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestBytesTest,
    testing::Values(RequestCase{"ListingPage", "/cat/index.php?cPath=418209_463431",
                                "/cat/index.php?cPath=418209_463431"},
                    RequestCase{"NoPath", "", "/"},
                    RequestCase{"BackslashesAndSpaces", "\\cat\\pics\\a b.jpg?x=a b",
                                "/cat/pics/a%20b.jpg?x=a%20b"},
                    RequestCase{"FragmentDropped", "/cat/p.php?x=1#top", "/cat/p.php?x=1"},
                    RequestCase{"LineBreaksEncoded", "/cat/a.jpg\r\nX-Injected: yes\r\n\r\nGET /b",
                                "/cat/a.jpg%0D%0AX-Injected:%20yes%0D%0A%0D%0AGET%20/b"},
                    RequestCase{"NonAsciiEncoded", "/cat/\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe.jpg",
                                "/cat/%D1%84%D0%BE%D1%82%D0%BE.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

// The name is matched without regard to case for connecting, but the Host header must repeat
// "LocalHost" exactly as the address had it.
TEST_F(SiteClientTest, LocalhostInAnyCaseConnectsToLoopbackAndKeepsTheWrittenHost) {
    peer_->PushScript({ReadRequest(), Send(Ok("x"))});
    const auto port = std::to_string(peer_->Port());
    const auto result = Fetch(client_, "http://LocalHost:" + port + "/p");
    EXPECT_TRUE(result.ok) << result.message;
    ASSERT_EQ(peer_->Requests().size(), 1u);
    EXPECT_EQ(peer_->Requests()[0], ExpectedRequest("/p", "LocalHost:" + port));
}

// --- the answer ---

struct AnswerCase {
    const char* name;
    peer::Script script; // after the request has been read
    // Whether Get returns normally. This is not the same as a complete body: an answer closed
    // after 4 of 10 announced bytes still counts as ok.
    bool ok;
    std::string body;    // the buffer after the fetch
    std::string message; // of the error
    int code;            // ErrorCode of a protocol error
};
void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

class AnswerTest : public SiteClientTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, DeliversTheBodyOrFails) {
    const auto& c = GetParam();
    if (const char* why = peer::socket_calls::ResetArrivesAsClose();
        why != nullptr && std::string_view(c.name) == "Reset") {
        GTEST_SKIP() << why;
    }
    peer::Script script{ReadRequest()};
    script.insert(script.end(), c.script.begin(), c.script.end());
    peer_->PushScript(script);
    const auto result = Fetch(client_, Base() + "/cat/p");
    EXPECT_EQ(result.ok, c.ok) << result.message;
    EXPECT_EQ(result.body.toStdString(), c.body);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.code, c.code);

    // Whatever happened, the client serves the next fetch.
    peer_->PushScript({ReadRequest(), Send(Ok("next"))});
    const auto next = Fetch(client_, Base() + "/cat/next");
    EXPECT_TRUE(next.ok) << next.message;
    EXPECT_EQ(next.body, "next");
}

// The length is passed because the data contains zero bytes; built from the bare literal, the
// string would end at the first of them.
const std::string kGzipBytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x00\x00", 12);
// "X-Long: " takes 8 characters, which leaves 16376 for the value and makes the header line
// exactly 16384 long without its line end. That length is still accepted, and 16385 is not.
const std::string kLongValue(16384 - std::string("X-Long: ").size(), 'a');
// 25 lines of 16384 bytes make 409600 bytes, above the 307200 of 300 KiB. Each line alone is
// within the line limit, so only the limit on the whole head can fail this answer.
const std::vector<std::string> kManyLongHeaderLines(25, "X-Long: " + kLongValue);
const std::string kHeadTooLarge = "Max header size of 300 KiB exceeded.";
const std::string kNotHttp =
    "Not an HTTP answer: its first line does not begin with HTTP/ and a version.";

// A failing status leaves the buffer empty and reports its status line, unchanged, as the message.
// A non-empty Location fails a 200 or 204 but not a 201. In the chunked case, size 5 yields
// "hello" and 7 yields ", world"; the extension and the trailer do not reach the body. The line
// limit covers chunk size lines too: "1;" plus 16383 characters is 16385, one too many. A close
// ends a body that has no usable length normally, but it is an error inside the head or while
// another chunk is due.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    testing::Values(
        AnswerCase{"Ok", {Send(Ok("hello"))}, true, "hello", "", 0},
        AnswerCase{"OkWithLocation",
                   {Send(Ok("moved", {"Location: http://elsewhere/"}))},
                   false,
                   "",
                   "HTTP/1.1 200 OK",
                   200},
        AnswerCase{
            "OkWithEmptyLocation", {Send(Ok("hello", {"Location: "}))}, true, "hello", "", 0},
        AnswerCase{"CreatedWithLocation",
                   {Send(Reply("HTTP/1.1 201 Created", {"Location: /cat/new"}, "made"))},
                   true,
                   "made",
                   "",
                   0},
        AnswerCase{"NoContent", {Send("HTTP/1.1 204 No Content\r\n\r\n")}, true, "", "", 0},
        AnswerCase{"MovedPermanently",
                   {Send(Reply("HTTP/1.1 301 Moved Permanently", {"Location: /x"}, "see /x"))},
                   false,
                   "",
                   "HTTP/1.1 301 Moved Permanently",
                   301},
        AnswerCase{"FoundWithoutLocation",
                   {Send(Reply("HTTP/1.1 302 Found", {}, "body"))},
                   false,
                   "",
                   "HTTP/1.1 302 Found",
                   302},
        AnswerCase{"NotModified",
                   {Send("HTTP/1.1 304 Not Modified\r\n\r\n")},
                   false,
                   "",
                   "HTTP/1.1 304 Not Modified",
                   304},
        AnswerCase{"NotFoundKeepsItsBody",
                   {Send(Reply("HTTP/1.1 404 Not Found", {}, "<html>missing</html>"))},
                   false,
                   "",
                   "HTTP/1.1 404 Not Found",
                   404},
        AnswerCase{"ServerErrorPhraseAsSent",
                   {Send(Reply("HTTP/1.0 500 Internal  Server Error ", {}, "oops"))},
                   false,
                   "",
                   "HTTP/1.0 500 Internal  Server Error ",
                   500},
        AnswerCase{"ContinueThenOk",
                   {Send("HTTP/1.1 100 Continue\r\n\r\n"), Send(Ok("after continue"))},
                   true,
                   "after continue",
                   "",
                   0},
        AnswerCase{"Chunked",
                   {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
                         "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\nX-Trailer: t\r\n\r\n")},
                   true,
                   "hello, world",
                   "",
                   0},
        AnswerCase{"GzipDeliveredRaw",
                   {Send(Ok(kGzipBytes, {"Content-Encoding: gzip"}))},
                   true,
                   kGzipBytes,
                   "",
                   0},
        AnswerCase{"UntilClose",
                   {Send("HTTP/1.1 200 OK\r\n\r\nall of it"), Close()},
                   true,
                   "all of it",
                   "",
                   0},
        AnswerCase{"EarlyCloseKeepsWhatCame", peer::Fault::ShortBody("half", 10), true, "half", "",
                   0},
        AnswerCase{"ZeroLength", {Send(Ok(""))}, true, "", "", 0},
        AnswerCase{
            "HeaderLineAtTheLimit", {Send(Ok("ok", {"X-Long: " + kLongValue}))}, true, "ok", "", 0},
        AnswerCase{"HeaderLineOverTheLimit", peer::Fault::OverlongHeaderLine(16385), false, "",
                   "Max line length exceeded.", 0},
        AnswerCase{"StatusLineOverTheLimit",
                   {Send("HTTP/1.1 200 " + std::string(16384, 'K') + "\r\n\r\n")},
                   false,
                   "",
                   "Max line length exceeded.",
                   0},
        AnswerCase{"ChunkSizeLineOverTheLimit",
                   {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" +
                         std::string(16383, 'e') + "\r\nx\r\n0\r\n\r\n")},
                   false,
                   "",
                   "Max line length exceeded.",
                   0},
        AnswerCase{"HeaderLineFarOverTheLimit", peer::Fault::OverlongHeaderLine(200000), false, "",
                   "Max line length exceeded.", 0},
        // A head of more than 300 KiB in all fails, whatever its line lengths.
        AnswerCase{"HeadTooLargeAsAWhole",
                   {Send(Ok("ok", kManyLongHeaderLines))},
                   false,
                   "",
                   kHeadTooLarge,
                   0},
        AnswerCase{"StatusWithoutVersionOrNumber",
                   {Send(Reply("HTTP OK", {}, "x"))},
                   false,
                   "",
                   kNotHttp,
                   0},
        AnswerCase{"StatusWithoutNumber",
                   {Send(Reply("HTTP/1.1 OK", {}, "x"))},
                   false,
                   "",
                   "HTTP/1.1 OK",
                   -1},
        // The version is "HTTP/", a digit, "." and a digit, case and all.
        AnswerCase{
            "LowerCaseVersion", {Send(Reply("http/1.1 200 OK", {}, "x"))}, false, "", kNotHttp, 0},
        AnswerCase{
            "VersionWithoutMinor", {Send(Reply("HTTP/1 200 OK", {}, "x"))}, false, "", kNotHttp, 0},
        AnswerCase{"EmptyFirstLine", {Send("\r\n" + Ok("x"))}, false, "", kNotHttp, 0},
        // Told at once, with the connection kept open by the site: no wait for the read limit.
        AnswerCase{
            "NotHttpOnAConnectionKeptOpen", {Send("garb"), Stall(30000)}, false, "", kNotHttp, 0},
        AnswerCase{"NotHttpAfterContinue",
                   {Send("HTTP/1.1 100 Continue\r\n\r\n<html>\r\n"), Stall(30000)},
                   false,
                   "",
                   kNotHttp,
                   0},
        // libcurl refuses a malformed head line; a failing status still fails with its line.
        AnswerCase{"NotFoundWithAHeaderWithoutColon",
                   {Send("HTTP/1.1 404 Not Found\r\nbroken\r\nContent-Length: 1\r\n\r\nx")},
                   false,
                   "",
                   "HTTP/1.1 404 Not Found",
                   404},
        // Without a usable Content-Length the body runs until the site closes.
        AnswerCase{"OkWithAnUnusableContentLength",
                   {Send("HTTP/1.1 200 OK\r\nContent-Length: ten\r\n\r\nx"), Close()},
                   true,
                   "x",
                   "",
                   0},
        AnswerCase{"NotHttpAtAll", {Send("garbage\r\n\r\n"), Close()}, false, "", kNotHttp, 0},
        AnswerCase{"Processing",
                   {Send("HTTP/1.1 102 Processing\r\n\r\n"), Send(Ok("late"))},
                   false,
                   "",
                   "HTTP/1.1 102 Processing",
                   102},
        AnswerCase{"NoContentWithLocation",
                   {Send("HTTP/1.1 204 No Content\r\nLocation: /x\r\n\r\n")},
                   false,
                   "",
                   "HTTP/1.1 204 No Content",
                   204},
        AnswerCase{"HugeAnnouncedLength",
                   {Send("HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\nsome"), Close()},
                   true,
                   "some",
                   "",
                   0},
        AnswerCase{"CloseInsideHead",
                   {Send("HTTP/1.1 200 OK\r\nContent-Le"), Close()},
                   false,
                   "",
                   "Connection Closed Gracefully.",
                   0},
        AnswerCase{"CloseBeforeStatusLine", peer::Fault::CloseBeforeStatus(), false, "",
                   "Connection Closed Gracefully.", 0},
        AnswerCase{"CloseInsideStatusLine",
                   {Send("HTTP/1.1 2"), Close()},
                   false,
                   "",
                   "Connection Closed Gracefully.",
                   0},
        AnswerCase{
            "CloseWhileChunkAwaited",
            {Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"), Close()},
            false,
            "abc",
            "Connection Closed Gracefully.",
            0},
        AnswerCase{"Reset", peer::Fault::ResetAfterRequest(), false, "",
                   "Socket Error # 10054\r\nConnection reset by peer.", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the connection between fetches ---

struct ReuseCase {
    const char* name;
    std::string firstReply;
    bool closeAfterFirst; // the site closes after its first answer
    // Total over both fetches: 1 means the second request came over the first connection, 2 that
    // the client had to open another.
    int connections;
};
void PrintTo(const ReuseCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectionReuseTest : public SiteClientTest, public testing::WithParamInterface<ReuseCase> {};

// Lays out the scripts according to the expected number of connections. For 1, the second exchange
// is appended to the first script; for 2, it goes into a script of its own. A client that chose
// otherwise would not meet the exchange prepared for it.
TEST_P(ConnectionReuseTest, KeepsTheConnectionUnlessToldOrClosed) {
    const auto& c = GetParam();
    peer::Script first{ReadRequest(), Send(c.firstReply)};
    if (c.closeAfterFirst) {
        first.push_back(Close());
    }
    if (c.connections == 1) {
        first.push_back(ReadRequest());
        first.push_back(Send(Ok("second")));
    } else {
        peer_->PushScript(first);
        // The first script is already queued at this point, so the variable is refilled with the
        // script for the second connection.
        first = {ReadRequest(), Send(Ok("second"))};
    }
    peer_->PushScript(first);

    // The outcome is ignored because one case answers this fetch with a 404, and only the fate of
    // the connection matters here.
    Fetch(client_, Base() + "/one");
    if (c.closeAfterFirst) {
        // Makes sure the site's close has happened before the second fetch starts; otherwise the
        // result would depend on which of the two came first.
        ASSERT_TRUE(peer_->WaitForClosedConnections(1));
    }
    const auto two = Fetch(client_, Base() + "/two");
    EXPECT_TRUE(two.ok) << two.message;
    EXPECT_EQ(two.body, "second");
    EXPECT_EQ(peer_->Connections(), c.connections);
}

// A "close" in Connection or Proxy-Connection ends the reuse, whatever its case and the spaces
// around it. A failing status does not: after a 404 the connection serves the next request.
INSTANTIATE_TEST_SUITE_P(
    Connections, ConnectionReuseTest,
    testing::Values(
        ReuseCase{"KeepAlive", Ok("first"), false, 1},
        ReuseCase{"ChunkedThenNext",
                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n0\r\n\r\n",
                  false, 1},
        ReuseCase{"FailingStatusKeepsIt", Reply("HTTP/1.1 404 Not Found", {}, "gone"), false, 1},
        ReuseCase{"Http10KeepAlive", Reply("HTTP/1.0 200 OK", {"Connection: keep-alive"}, "first"),
                  false, 1},
        ReuseCase{"ConnectionClose", Ok("first", {"Connection: close"}), false, 2},
        ReuseCase{"ConnectionCloseAnyCaseTrimmed", Ok("first", {"Connection:   CLOSE  "}), false,
                  2},
        ReuseCase{"ProxyConnectionClose", Ok("first", {"Proxy-Connection: close"}), false, 2},
        ReuseCase{"ClosedBySiteMeanwhile", Ok("first"), true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

int OpenDescriptors() {
    return peer::socket_calls::OpenDescriptors();
}

// A connection the client leaves is closed at once and its descriptor released, however many
// connections a run makes.
TEST_F(SiteClientTest, LeftConnectionsAreReleased) {
    // A route serves any number of requests, which saves queueing 51 scripts. The "Connection:
    // close" header forces each fetch onto a connection of its own.
    peer_->Route("/cat/a.jpg", Ok("pic", {"Connection: close"}));
    // One fetch goes ahead of the first count, so descriptors that are opened once and then kept
    // are already included in it.
    EXPECT_TRUE(Fetch(client_, Base() + "/cat/a.jpg").ok);
    ASSERT_TRUE(peer_->WaitForClosedConnections(1));
    const int before = OpenDescriptors();
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(Fetch(client_, Base() + "/cat/a.jpg").ok);
    }
    // 51 is the fetch before the count plus the 50 in the loop. Waiting for all of them keeps
    // connections still being closed out of the second count.
    ASSERT_TRUE(peer_->WaitForClosedConnections(51));
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(peer_->Connections(), 51);
}

TEST_F(SiteClientTest, AnotherHostOrPortClosesTheConnectionFirst) {
    const auto port = std::to_string(peer_->Port());
    // A reused connection would answer "reused".
    peer_->PushScript({ReadRequest(), Send(Ok("1")), ReadRequest(), Send(Ok("reused"))});
    // The second connection carries two exchanges, since "localhost" and "LOCALHOST" count as the
    // same host. Its third answer must never be fetched.
    peer_->PushScript({ReadRequest(), Send(Ok("2")), ReadRequest(), Send(Ok("3")), ReadRequest(),
                       Send(Ok("reused"))});
    peer_->PushScript({ReadRequest(), Send(Ok("4"))});
    EXPECT_EQ(Fetch(client_, Base() + "/").body, "1");
    EXPECT_EQ(Fetch(client_, "http://localhost:" + port + "/").body, "2");
    EXPECT_EQ(Fetch(client_, "http://LOCALHOST:" + port + "/").body, "3");
    // Fails without contacting the peer, yet still makes the client give up the open connection.
    // The next fetch therefore gets "4" on a third connection and not "reused".
    EXPECT_FALSE(Fetch(client_, "https://localhost/").ok);
    EXPECT_EQ(Fetch(client_, "http://localhost:" + port + "/").body, "4");
    EXPECT_EQ(peer_->Connections(), 3);
}

// Each fetched address becomes the base for the next. "images\a.jpg" after /cat/index.php gives
// /cat/images/a.jpg, and "../b.gif" is then taken from /cat/images/, which gives /cat/b.gif.
TEST_F(SiteClientTest, RelativeAddressesFollowTheLastAddressOnTheSameConnection) {
    peer_->PushScript({ReadRequest(), Send(Ok("page")), ReadRequest(), Send(Ok("pic")),
                       ReadRequest(), Send(Ok("up"))});
    EXPECT_TRUE(Fetch(client_, Base() + "/cat/index.php?cPath=1").ok);
    EXPECT_TRUE(Fetch(client_, "images\\a.jpg").ok);
    EXPECT_TRUE(Fetch(client_, "../b.gif").ok);
    const auto requests = peer_->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1], ExpectedRequest("/cat/images/a.jpg", HostPort()));
    EXPECT_EQ(requests[2], ExpectedRequest("/cat/b.gif", HostPort()));
    EXPECT_EQ(peer_->Connections(), 1);
}

TEST_F(SiteClientTest, ProxySettingsOfTheEnvironmentAreIgnored) {
    qputenv("http_proxy", "http://127.0.0.1:1");
    qputenv("ALL_PROXY", "http://127.0.0.1:1");
    peer_->PushScript({ReadRequest(), Send(Ok("direct"))});
    const auto result = Fetch(client_, Base() + "/cat/");
    qunsetenv("http_proxy");
    qunsetenv("ALL_PROXY");
    EXPECT_TRUE(result.ok) << result.message;
    ASSERT_EQ(peer_->Requests().size(), 1u);
    EXPECT_EQ(peer_->Requests()[0], ExpectedRequest("/cat/", HostPort()));
}

TEST_F(SiteClientTest, RoutedPeerServesKeepAliveAndInjectsFaults) {
    if (const char* why = peer::socket_calls::ResetArrivesAsClose()) {
        GTEST_SKIP() << why;
    }
    peer_->Route("/cat/index.php", Ok("listing"));
    peer_->RouteActions("/cat/reset.jpg", peer::Fault::ResetAfterRequest());
    peer_->RouteActions("/cat/short.jpg", peer::Fault::ShortBody("abc", 100));
    EXPECT_EQ(Fetch(client_, Base() + "/cat/index.php").body, "listing");
    EXPECT_EQ(Fetch(client_, Base() + "/cat/index.php").body, "listing");
    EXPECT_EQ(peer_->Connections(), 1);
    EXPECT_EQ(Fetch(client_, Base() + "/cat/reset.jpg").lastError, site::kConnectionReset);
    EXPECT_EQ(Fetch(client_, Base() + "/cat/short.jpg").body, "abc");
    EXPECT_EQ(Fetch(client_, Base() + "/cat/unknown.jpg").code, 404);
    EXPECT_EQ(Fetch(client_, Base() + "/cat/index.php").body, "listing");
    // The reset came on a reused connection before any answer byte, so the request went once more
    // on a fresh one; the short body closed the third.
    EXPECT_EQ(peer_->Connections(), 4);
    EXPECT_EQ(peer_->Requests().size(), 7u);
}

// --- cookies ---

TEST_F(SiteClientTest, CookiesFromEveryAnswerGoBackToMatchingRequests) {
    // The cookie lines expected for /b.jpg. The sid cookie came from a page under /cat without a
    // Path and is still sent outside /cat, while v2 and late are bound to /cat and stay out. A
    // Cookie2 line goes along wherever a Cookie line is sent.
    const std::string cookieLines = "Cookie: sid=abc\r\nCookie2: $Version=\"1\"\r\n";
    peer_->PushScript({
        ReadRequest(),
        Send(Ok("page",
                {"Set-Cookie: sid=abc", "Set-Cookie: empty=", "Set-Cookie: away=1; Path=/other",
                 "Set-Cookie: foreign=1; Domain=.elsewhere.example",
                 "Set-Cookie: nodot=1; Domain=127.0.0.1", "Set-Cookie: sec=1; Secure",
                 "Set-Cookie2: v2=z; Version=1; Path=/cat"})),
        ReadRequest(),
        Send(Reply("HTTP/1.1 404 Not Found", {"Set-Cookie: late=2; Path=/cat"}, "")),
        ReadRequest(),
        Send(Ok("pic")),
        ReadRequest(),
        Send(Ok("pic", {"Set-Cookie: sid=; Max-Age=0"})),
        ReadRequest(),
        Send(Ok("pic")),
    });
    EXPECT_TRUE(Fetch(client_, Base() + "/cat/index.php").ok);
    // The fetch fails with 404, but the late cookie in that answer must still be stored.
    EXPECT_FALSE(Fetch(client_, Base() + "/cat/missing.jpg").ok);
    EXPECT_TRUE(Fetch(client_, Base() + "/cat/a.jpg").ok);
    // Sends sid, and the answer to it removes the cookie with Max-Age=0, so the same address
    // fetched again carries no cookie lines.
    EXPECT_TRUE(Fetch(client_, Base() + "/b.jpg").ok);
    EXPECT_TRUE(Fetch(client_, Base() + "/b.jpg").ok);

    const auto requests = peer_->Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0], ExpectedRequest("/cat/index.php", HostPort()));
    // Of the seven cookies offered, only two come back. The one with an empty value, the one for
    // /other, the two with a Domain attribute and the Secure one are left out. The cookie with the
    // longer path, v2 for /cat, goes ahead of sid.
    EXPECT_EQ(requests[1], ExpectedRequest("/cat/missing.jpg", HostPort(),
                                           "Cookie: v2=z; sid=abc\r\nCookie2: $Version=\"1\"\r\n"));
    // The late cookie joins v2, which has the same path and arrived earlier, and both precede sid.
    EXPECT_EQ(requests[2],
              ExpectedRequest("/cat/a.jpg", HostPort(),
                              "Cookie: v2=z; late=2; sid=abc\r\nCookie2: $Version=\"1\"\r\n"));
    EXPECT_EQ(requests[3], ExpectedRequest("/b.jpg", HostPort(), cookieLines));
    EXPECT_EQ(requests[4], ExpectedRequest("/b.jpg", HostPort()));

    // A new client starts with no cookies.
    site::SiteClient fresh;
    peer_->PushScript({ReadRequest(), Send(Ok("x"))});
    EXPECT_TRUE(Fetch(fresh, Base() + "/cat/index.php").ok);
    // The peer still holds the five requests of the first client, so the new client's request is
    // the sixth, at index 5.
    ASSERT_EQ(peer_->Requests().size(), 6u);
    EXPECT_EQ(peer_->Requests()[5], ExpectedRequest("/cat/index.php", HostPort()));
}

// A site that sets more cookies than a domain may hold: the next requests carry the newest 50, in
// the order they were set; a cookie set again is the newest and stays when the oldest go.
TEST_F(SiteClientTest, CookiesPastFiftyForOneHostPushOutTheOldest) {
    std::vector<std::string> setCookies;
    for (int i = 0; i < 60; ++i) {
        setCookies.push_back("Set-Cookie: c" + std::to_string(i) + "=" + std::to_string(i));
    }
    const auto pairs = [](int from, int to) {
        std::string line;
        for (int i = from; i < to; ++i) {
            line +=
                (line.empty() ? "" : "; ") + ("c" + std::to_string(i)) + "=" + std::to_string(i);
        }
        return line;
    };
    peer_->PushScript({
        ReadRequest(),
        Send(Ok("page", setCookies)),
        ReadRequest(),
        Send(Ok("pic", {"Set-Cookie: c10=again", "Set-Cookie: late=1"})),
        ReadRequest(),
        Send(Ok("pic")),
    });
    EXPECT_TRUE(Fetch(client_, Base() + "/cat/index.php").ok);
    EXPECT_TRUE(Fetch(client_, Base() + "/cat/a.jpg").ok);
    EXPECT_TRUE(Fetch(client_, Base() + "/cat/b.jpg").ok);

    const auto requests = peer_->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1],
              ExpectedRequest("/cat/a.jpg", HostPort(),
                              "Cookie: " + pairs(10, 60) + "\r\nCookie2: $Version=\"1\"\r\n"));
    // c10 set again replaced itself; late=1 pushed out c11, the oldest.
    EXPECT_EQ(requests[2],
              ExpectedRequest("/cat/b.jpg", HostPort(),
                              "Cookie: " + pairs(12, 60) +
                                  "; c10=again; late=1\r\nCookie2: $Version=\"1\"\r\n"));
}

// --- failures before or during the connection ---

int UnusedPort() {
    return peer::socket_calls::UnusedPort();
}

struct AddressFailureCase {
    const char* name;
    std::string address;
    std::string message;
    // 0 for errors that are not a SocketError, which Fetch leaves without a number.
    int lastError;
    // The default lets cases that need no earlier fetch leave this field out.
    std::string before = {}; // fetched first, its outcome aside
};
void PrintTo(const AddressFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class AddressFailureTest : public SiteClientTest,
                           public testing::WithParamInterface<AddressFailureCase> {};

TEST_P(AddressFailureTest, FailsWithItsMessageAndSendsNothing) {
    const auto& c = GetParam();
    site::SiteClient client;
    if (!c.before.empty()) {
        // Needed only for the effect on the client: even an address that fails becomes the base
        // for the relative address tried next.
        Fetch(client, c.before);
    }
    const auto result = Fetch(client, c.address);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.lastError, c.lastError);
    EXPECT_EQ(peer_->Connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, AddressFailureTest,
    testing::Values(
        AddressFailureCase{"Https", "https://127.0.0.1/cat/", "IOHandler value is not valid", 0},
        AddressFailureCase{"RelativeFirst", "cat/index.php", "Unknown Protocol", 0},
        AddressFailureCase{"NoHost", "http:///cat/index.php", "", 0},
        AddressFailureCase{"RelativeAfterNoHost", "a.jpg", "", 0, "http:///cat/index.php"},
        AddressFailureCase{"RefusedPort", "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/",
                           "Socket Error # 10061\r\nConnection refused.", 10061},
        AddressFailureCase{"UnknownHost", "http://no-such-host.invalid/",
                           "Socket Error # 11001\r\nHost not found.", 11001},
        // Neither credentials nor a connection to the host behind the "@".
        AddressFailureCase{"UserInfoInHost",
                           "http://user:pw@127.0.0.1:" + std::to_string(UnusedPort()) + "/",
                           "Socket Error # 11001\r\nHost not found.", 11001}),
    [](const auto& info) { return std::string(info.param.name); });

// The protocol is recognized in any case, so "HTTPS" fails like "https". The failed address still
// replaces the base, so "a.jpg" resolves to an https address and fails in the same way instead of
// being fetched from the peer.
TEST_F(SiteClientTest, HttpsAfterAFetchFailsAndRelativeAddressesThenFollowIt) {
    peer_->PushScript({ReadRequest(), Send(Ok("page"))});
    EXPECT_TRUE(Fetch(client_, Base() + "/cat/").ok);
    EXPECT_EQ(Fetch(client_, "HTTPS://127.0.0.1/cat/").message, "IOHandler value is not valid");
    EXPECT_EQ(Fetch(client_, "a.jpg").message, "IOHandler value is not valid");
    // Only the first page reached the peer; neither https attempt sent anything.
    EXPECT_EQ(peer_->Requests().size(), 1u);
}

TEST_F(SiteClientTest, ASilentSiteTimesOut) {
    // Uses its own client with a 200 ms read limit, so the test need not sit through the fixture's
    // five seconds.
    site::SiteClient client(site::Limits{std::chrono::seconds(5), std::chrono::milliseconds(200)});
    // The status line arrives but the head is never finished, and the stall lasts far longer than
    // the limit. The 200 already received must not turn the fetch into a success or a protocol
    // error.
    peer_->PushScript({ReadRequest(), Send("HTTP/1.1 200 OK\r\n"), Stall(30000)});
    const auto result = Fetch(client, Base() + "/slow");
    EXPECT_EQ(result.message, "Socket Error # 10060\r\nConnection timed out.");
    EXPECT_EQ(result.lastError, 10060);
}

} // namespace
