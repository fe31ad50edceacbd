// How the client frames an answer from its own reading of the head, and the limits on a body:
// each case is the answer's bytes, what the fetch ends in, and whether the connection then serves
// the next fetch.

#include "scripted_peer.h"
#include "site/site_client.h"
#include "site/site_errors.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using peer::Close;
using peer::ReadRequest;
using peer::Reply;
using peer::Send;

// Small, so that bodies at the limit stay cheap to send. It is 65536 bytes: a Content-Length of
// 65536 passes and 65537 fails.
constexpr std::int64_t kPageLimit = 64 * 1024;
// Lower than the page limit on purpose: a body of 16385 bytes fails as a picture and passes as a
// page, which shows that the kind picks the limit.
constexpr std::int64_t kPictureLimit = 16 * 1024;

// The short read limit keeps the case in which the site falls silent quick, as that fetch has to
// wait it out before it fails.
site::Limits ShortLimits() {
    site::Limits limits;
    limits.connect = 5s;
    limits.read = 500ms;
    limits.page = kPageLimit;
    limits.picture = kPictureLimit;
    return limits;
}

// One answer and what must come of it. The defaults describe a page that is fetched without error
// and leaves its connection usable, so a row spells out only what differs, up to the last field it
// needs.
struct FramingCase {
    const char* name;
    std::string answer;
    bool closeAfter = false; // the site closes the connection after the answer
    site::BodyKind kind = site::BodyKind::Page;
    std::string body = {};    // the buffer after the fetch; after a failure, it holds a prefix
                              // of this
    std::string message = {}; // of the error; empty: success
    bool kept = true;         // the next fetch goes over the same connection
};
// GoogleTest finds this by argument-dependent lookup. Printing the name alone keeps answers of
// several hundred KiB out of the test output.
void PrintTo(const FramingCase& c, std::ostream* os) {
    *os << c.name;
}

// The peer is shared by the cases of one instantiation, while GoogleTest builds a new fixture, and
// with it a new client, for each case. No case can therefore inherit a connection that an earlier
// one left open.
class FramingTest : public testing::TestWithParam<FramingCase> {
protected:
    static void SetUpTestSuite() { peer_ = std::make_unique<peer::ScriptedPeer>(); }
    static void TearDownTestSuite() { peer_.reset(); }
    // A case uses either the rest of its first script or the second one, so something is left over
    // that the next case must not be served.
    void SetUp() override { peer_->Clear(); }

    std::string Address(const char* path) const {
        // The port is asked for each time, since every instantiation of the suite creates its own
        // peer.
        return "http://127.0.0.1:" + std::to_string(peer_->Port()) + path;
    }

    static std::unique_ptr<peer::ScriptedPeer> peer_;
    site::SiteClient client_{ShortLimits()};
};

// Null outside a running suite: SetUpTestSuite fills it and TearDownTestSuite empties it, once for
// each of the three instantiations.
std::unique_ptr<peer::ScriptedPeer> FramingTest::peer_;

// Two fetches go out. The first is checked for its error and body, the second for the connection
// it travels on, which tells whether the client found the exact end of the answer and judged the
// connection rightly.
TEST_P(FramingTest, ReadsTheAnswerAsItsHeadSays) {
    const auto& c = GetParam();
    peer::Script first{ReadRequest(), Send(c.answer)};
    if (c.closeAfter) {
        // The close follows the answer's last byte, so a body without a usable length has an end.
        first.push_back(Close());
    }
    // The same connection waits for a second request, and the text of its reply differs from that
    // of the next script. The body of the second fetch thus names the connection that served it.
    first.push_back(ReadRequest());
    first.push_back(Send(Reply("HTTP/1.1 200 OK", {}, "same connection")));
    peer_->PushScript(first);
    peer_->PushScript({ReadRequest(), Send(Reply("HTTP/1.1 200 OK", {}, "new connection"))});

    // Declared outside the try block, because a failing fetch may leave part of the body here and
    // that part is checked too.
    QByteArray buffer;
    std::string message;
    try {
        client_.Get(QString::fromStdString(Address("/cat/a")), buffer, c.kind);
    } catch (const site::Error& error) {
        // Stays empty when nothing is thrown, which is how a row states success. Exceptions of
        // other types are not caught and fail the test.
        message = error.what();
    }
    EXPECT_EQ(message, c.message);
    const std::string got = buffer.toStdString();
    if (c.message.empty()) {
        // Compared as a bool, so that a mismatch prints two sizes instead of two bodies of up to
        // 64 KiB.
        EXPECT_TRUE(got == c.body)
            << got.size() << " bytes, not the " << c.body.size() << " expected";
    } else {
        // How much was stored before the failure may depend on how the bytes arrived, so any
        // prefix will do, an empty one included. What is ruled out is bytes that are wrong or
        // beyond the expected body.
        EXPECT_TRUE(c.body.starts_with(got)) << got.size() << " bytes, no prefix of the body";
    }
    if (c.message.empty()) {
        EXPECT_EQ(buffer.capacity(), buffer.size()) << "room kept beyond the body";
    }

    QByteArray next;
    // Outside any try block: even after a failed first fetch, the same client must be able to
    // fetch again.
    client_.Get(QString::fromStdString(Address("/cat/b")), next);
    EXPECT_EQ(next, c.kept ? "same connection" : "new connection");
}

// The size goes out in hexadecimal, as chunked coding wants it: 65536 bytes are announced as
// "10000". Data must not be empty, because a size of 0 would mark the last chunk.
std::string Chunk(const std::string& data) {
    // Room for the 16 digits of a 64-bit size and the closing null.
    char size[32];
    std::snprintf(size, sizeof size, "%zx", data.size());
    return std::string(size) + "\r\n" + data + "\r\n";
}
// One chunk of `data`, then the last chunk.
std::string Chunked(const std::string& data) {
    // The second line end closes an empty trailer, so "ab" becomes "2\r\nab\r\n0\r\n\r\n". Cases
    // with trailer lines write the last chunk themselves, since those lines belong between the two
    // line ends.
    return Chunk(data) + "0\r\n\r\n";
}

// Only the status line. Each row adds its headers and the empty line, so kOk + "\r\n" is a
// complete head without any header.
const std::string kOk = "HTTP/1.1 200 OK\r\n";
// Exactly at the limit, so one more "p" passes it by a single byte.
const std::string kPage(kPageLimit, 'p');
const std::string kPicture(kPictureLimit, 'j');
// What a fetch ends in when the site sends nothing more within the read limit but leaves the
// connection open.
const std::string kTimeout = "Socket Error # 10060\r\nConnection timed out.";

// Wrong framing shows up in one of two ways. Were the second length to count in
// FirstContentLengthShorter, the client would wait for three bytes that never come; in
// FirstContentLengthLonger it would stop after "ab" and leave "cde" unread. The rows that keep the
// connection also prove that nothing was left over, as the next answer is read from the same
// stream.
INSTANTIATE_TEST_SUITE_P(
    Heads, FramingTest,
    testing::Values(
        // The first of repeated headers counts.
        FramingCase{"FirstContentLengthShorter",
                    kOk + "Content-Length: 2\r\nContent-Length: 5\r\n\r\nab", false,
                    site::BodyKind::Page, "ab"},
        FramingCase{"FirstContentLengthLonger",
                    kOk + "Content-Length: 5\r\nContent-Length: 2\r\n\r\nabcde", false,
                    site::BodyKind::Page, "abcde"},
        FramingCase{"FirstTransferEncodingIdentity",
                    kOk + "Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n"
                          "Content-Length: 3\r\n\r\nabc",
                    false, site::BodyKind::Page, "abc"},
        FramingCase{"ChunkedOverContentLength",
                    kOk + "Content-Length: 100\r\nTransfer-Encoding: gzip, CHUNKED\r\n\r\n" +
                        Chunked("abc"),
                    false, site::BodyKind::Page, "abc"},
        FramingCase{"NamesInAnyCaseValuesTrimmed", kOk + "content-LENGTH \t:  3 \t\r\n\r\nabc",
                    false, site::BodyKind::Page, "abc"},
        FramingCase{"IndentedLineIsNoHeader",
                    kOk + "X-Note: a\r\n Content-Length: 9\r\nContent-Length: 2\r\n\r\nab", false,
                    site::BodyKind::Page, "ab"},
        FramingCase{"ZeroLength", kOk + "Content-Length: 0\r\n\r\n", false, site::BodyKind::Page,
                    ""},
        FramingCase{"UnusableLengthRunsUntilClose", kOk + "Content-Length: -1\r\n\r\nabc", true,
                    site::BodyKind::Page, "abc", "", false},
        FramingCase{"NoLengthRunsUntilClose", kOk + "\r\nabc", true, site::BodyKind::Page, "abc",
                    "", false},
        FramingCase{
            "ContinueHeadsPassedOver",
            "HTTP/1.1 100 Continue\r\nContent-Length: 9\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" +
                kOk + "Content-Length: 2\r\n\r\nab",
            false, site::BodyKind::Page, "ab"},
        // No body follows 204 or 304, whatever the head announces.
        FramingCase{"NoContentAnnouncingABody",
                    "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false,
                    site::BodyKind::Page, ""},
        FramingCase{"NotModifiedAnnouncingABody",
                    "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n", false,
                    site::BodyKind::Page, "", "HTTP/1.1 304 Not Modified"},
        FramingCase{"FailingChunkedBodyReadToItsEnd",
                    "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n" +
                        Chunked("missing"),
                    false, site::BodyKind::Page, "", "HTTP/1.1 404 Not Found"},
        // Bytes beyond the answer answer no request: the connection cannot serve the next.
        FramingCase{"BytesBeyondTheAnswer", kOk + "Content-Length: 2\r\n\r\nabEXTRA", false,
                    site::BodyKind::Page, "ab", "", false},
        FramingCase{"BytesBeyondTheLastChunk",
                    kOk + "Transfer-Encoding: chunked\r\n\r\n" + Chunked("ab") + "EXTRA", false,
                    site::BodyKind::Page, "ab", "", false},
        FramingCase{"ChunkSizeWithoutNumber",
                    kOk + "Transfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", false,
                    site::BodyKind::Page, "",
                    "Socket Error # 10053\r\nSoftware caused connection abort.", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each answer here has a Content-Length and the site leaves the connection open, so the header
// alone decides about reuse. The value is compared as a whole: "keep-alive, close" is not "close"
// and keeps the connection.
INSTANTIATE_TEST_SUITE_P(
    Connections, FramingTest,
    testing::Values(
        // Connection and Proxy-Connection, stripped of spaces, against "close" in any case,
        // whatever the HTTP version; the first header counts.
        FramingCase{"Http10WithoutConnection", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nab",
                    false, site::BodyKind::Page, "ab"},
        FramingCase{"Http10Close",
                    "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nab", false,
                    site::BodyKind::Page, "ab", "", false},
        FramingCase{"KeepAliveCommaClose",
                    kOk + "Connection: keep-alive, close\r\nContent-Length: 2\r\n\r\nab", false,
                    site::BodyKind::Page, "ab"},
        FramingCase{
            "KeepAliveThenClose",
            kOk + "Connection: keep-alive\r\nConnection: close\r\nContent-Length: 2\r\n\r\nab",
            false, site::BodyKind::Page, "ab"},
        FramingCase{
            "CloseThenKeepAlive",
            kOk + "Connection: close\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nab",
            false, site::BodyKind::Page, "ab", "", false},
        FramingCase{
            "ProxyConnectionCloseSpaced",
            "HTTP/1.0 200 OK\r\nProxy-Connection: \t Close \t\r\nContent-Length: 2\r\n\r\nab",
            false, site::BodyKind::Page, "ab", "", false},
        FramingCase{"FailingStatusWithClose",
                    "HTTP/1.1 500 Oops\r\nConnection: CLOSE\r\nContent-Length: 1\r\n\r\nx", false,
                    site::BodyKind::Page, "", "HTTP/1.1 500 Oops", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The limits are tried from both sides and with each kind of framing: announced, chunked and until
// close. When a limit ends the fetch, the rest of the answer may still be on its way, so the
// connection is given up and the next fetch needs a new one.
INSTANTIATE_TEST_SUITE_P(
    Limits, FramingTest,
    testing::Values(
        FramingCase{"PageAtTheLimit", kOk + "Content-Length: 65536\r\n\r\n" + kPage, false,
                    site::BodyKind::Page, kPage},
        FramingCase{"PageOverTheLimitAnnounced",
                    kOk + "Content-Length: 65537\r\n\r\n" + kPage + "p", false,
                    site::BodyKind::Page, kPage, "Max page size of 64 KiB exceeded.", false},
        FramingCase{"PageOverTheLimitChunked",
                    kOk + "Transfer-Encoding: chunked\r\n\r\n" + Chunk(kPage) + Chunked("p"), false,
                    site::BodyKind::Page, kPage, "Max page size of 64 KiB exceeded.", false},
        FramingCase{"PageOverTheLimitUntilClose", kOk + "\r\n" + kPage + "p", true,
                    site::BodyKind::Page, kPage, "Max page size of 64 KiB exceeded.", false},
        FramingCase{"PictureAtTheLimit",
                    kOk + "Transfer-Encoding: chunked\r\n\r\n" + Chunked(kPicture), false,
                    site::BodyKind::Picture, kPicture},
        FramingCase{"PictureOverTheLimit", kOk + "Content-Length: 16385\r\n\r\n" + kPicture + "j",
                    false, site::BodyKind::Picture, kPicture,
                    "Max picture size of 16 KiB exceeded.", false},
        // The page limit is not the picture's.
        FramingCase{"PictureSizedPageBody", kOk + "Content-Length: 16385\r\n\r\n" + kPicture + "j",
                    false, site::BodyKind::Page, kPicture + "j"},
        // A failing answer's body is dropped; past the limit the connection goes with it.
        FramingCase{"FailingBodyOverTheLimit",
                    "HTTP/1.1 404 Not Found\r\nContent-Length: 65537\r\n\r\n" + kPage + "p", false,
                    site::BodyKind::Page, "", "HTTP/1.1 404 Not Found", false},
        // A lying length reserves nothing: the early close keeps what came, exactly.
        FramingCase{"LyingLengthThenClose",
                    kOk + "Content-Length: 1000000000000000\r\n\r\n" + std::string(200, 'b'), true,
                    site::BodyKind::Picture, std::string(200, 'b'), "", false},
        FramingCase{"LyingLengthThenSilence",
                    kOk + "Content-Length: 1000000000000000\r\n\r\n" + std::string(200, 'b'), false,
                    site::BodyKind::Picture, std::string(200, 'b'), kTimeout, false},
        // Heads count together, 100 heads included, so endless heads end too.
        FramingCase{"EndlessContinueHeads",
                    [] {
                        std::string heads;
                        // Each head has 1037 bytes, so the loop stops after 297 of them with
                        // 307,989 bytes, just past the cap of 307,200. No final head follows: a
                        // client that counted each head afresh would run into the read timeout
                        // instead.
                        while (heads.size() <= 300 * 1024) {
                            heads +=
                                "HTTP/1.1 100 Continue\r\nX-Filler: " + std::string(1000, 'f') +
                                "\r\n\r\n";
                        }
                        return heads;
                    }(),
                    false, site::BodyKind::Page, "", "Max header size of 300 KiB exceeded.", false},
        // An endless trailer of short lines ends at the same cap.
        FramingCase{"EndlessTrailer",
                    kOk + "Transfer-Encoding: chunked\r\n\r\n" + Chunk("ab") + "0\r\n" +
                        [] {
                            std::string trailer;
                            // Lines of 113 bytes: 2719 of them make 307,247, so the trailer passes
                            // the cap without help from the head. The chunk before it was already
                            // stored, which is why "ab" is the expected body.
                            while (trailer.size() <= 300 * 1024) {
                                trailer += "X-Trailer: " + std::string(100, 't') + "\r\n";
                            }
                            return trailer;
                        }(),
                    false, site::BodyKind::Page, "ab", "Max header size of 300 KiB exceeded.",
                    false},
        // The head's bytes and the trailer's count together.
        FramingCase{"HeadAndTrailerTogether",
                    kOk + "X-Filler: " + std::string(16000, 'f') + "\r\n" +
                        "X-Filler: " + std::string(16000, 'f') + "\r\n" +
                        "Transfer-Encoding: chunked\r\n\r\n" + Chunk("ab") + "0\r\n" +
                        [] {
                            std::string trailer;
                            // The 18 lines and the empty line make 288,236 bytes and the head
                            // 32,071. Each stays below 307,200, and only their sum of 320,307
                            // passes it. The trailer is complete, so with separate counts this
                            // fetch would succeed.
                            for (int i = 0; i < 18; ++i) {
                                trailer += "X-Trailer: " + std::string(16000, 't') + "\r\n";
                            }
                            return trailer + "\r\n";
                        }(),
                    false, site::BodyKind::Page, "ab", "Max header size of 300 KiB exceeded.",
                    false},
        // Padding between each chunk's data and its line end counts too: no endless body of
        // one byte per chunk hides behind the line limit.
        FramingCase{"PaddedChunks",
                    kOk + "Transfer-Encoding: chunked\r\n\r\n" +
                        [] {
                            std::string body;
                            // The padding comes to 400,000 bytes and passes the cap in the 31st
                            // chunk, after 310,000. The body is well formed to its end, so nothing
                            // but the count can stop it, and the buffer then holds a prefix of the
                            // 40 bytes.
                            for (int i = 0; i < 40; ++i) {
                                body += "1\r\nx" + std::string(10000, ' ') + "\r\n";
                            }
                            return body + "0\r\n\r\n";
                        }(),
                    false, site::BodyKind::Page, std::string(40, 'x'),
                    "Max header size of 300 KiB exceeded.", false},
        // Tiny chunks in plain framing are no head bytes.
        FramingCase{"ManyTinyChunks",
                    kOk + "Transfer-Encoding: chunked\r\n\r\n" +
                        [] {
                            std::string body;
                            // 60,000 chunks of 6 bytes are 360,000 bytes on the wire, more than
                            // the head cap would allow if all of them counted. The body itself is
                            // 60,000 bytes and fits the page limit of 65,536.
                            for (int i = 0; i < 60000; ++i) {
                                body += "1\r\ny\r\n";
                            }
                            return body + "0\r\n\r\n";
                        }(),
                    false, site::BodyKind::Page, std::string(60000, 'y')},
        // Not an answer at all: it fails at once and the connection goes.
        FramingCase{"NotHttp", "garbage\r\n", false, site::BodyKind::Page, "",
                    "Not an HTTP answer: its first line does not begin with HTTP/ and a version.",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

// The program's own limits, against bodies that reach them or never end.
class ProgramLimitsTest : public testing::Test {
protected:
    // Gives the error's message, or an empty string on success. The buffer belongs to the caller
    // and keeps what was stored before a failure, so the tests can measure it afterwards.
    std::string Fetch(site::BodyKind kind, QByteArray& buffer) {
        try {
            client.Get(QStringLiteral("http://127.0.0.1:%1/big").arg(server.Port()), buffer, kind);
        } catch (const site::Error& error) {
            return error.what();
        }
        return {};
    }

    // Declared before the client and so destroyed after it: the client lets go of its connections
    // while the peer still exists. Both are new for each test.
    peer::ScriptedPeer server;
    // Built without limits of its own, so the defaults apply; the messages expected below show
    // them as 64 MiB and 256 MiB.
    site::SiteClient client;
};

TEST_F(ProgramLimitsTest, APictureOfExactly64MiBIsStoredExactly) {
    // 67,108,864 bytes, the last size that is allowed. One byte more would be refused.
    const std::string picture(64 << 20, 'j');
    server.PushScript({ReadRequest(), Send(Reply("HTTP/1.1 200 OK", {}, picture))});
    QByteArray buffer;
    EXPECT_EQ(Fetch(site::BodyKind::Picture, buffer), "");
    EXPECT_EQ(buffer.size(), qsizetype(picture.size()));
    EXPECT_EQ(buffer.capacity(), buffer.size());
}

TEST_F(ProgramLimitsTest, AnEndlessChunkedPictureEndsAt64MiB) {
    // The -1 repeats the chunk without end, so the fetch can only finish through the client's own
    // limit. 64 chunks of 1 MiB fill it exactly and the next one passes it.
    server.PushScript({ReadRequest(), Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"),
                       peer::SendRepeated(Chunk(std::string(1 << 20, 'j')), -1)});
    QByteArray buffer;
    EXPECT_EQ(Fetch(site::BodyKind::Picture, buffer), "Max picture size of 64 MiB exceeded.");
    // An upper bound, since the test does not fix how much of the crossing piece is stored.
    EXPECT_LE(buffer.size(), 64 << 20);
}

TEST_F(ProgramLimitsTest, AnEndlessPageEndsAt256MiB) {
    // With neither a length nor chunked coding the body runs until the connection closes, and this
    // peer keeps sending. Nothing in the answer can end the fetch, which leaves the page limit to
    // do it.
    server.PushScript({ReadRequest(), Send("HTTP/1.1 200 OK\r\n\r\n"),
                       peer::SendRepeated(std::string(1 << 20, 'p'), -1)});
    QByteArray buffer;
    EXPECT_EQ(Fetch(site::BodyKind::Page, buffer), "Max page size of 256 MiB exceeded.");
    // 256 << 20 is 268,435,456 and still fits an int, so the shift does not overflow.
    EXPECT_LE(buffer.size(), 256 << 20);
    // The room held never ran more than a step ahead of the bytes.
    EXPECT_LE(buffer.capacity() - buffer.size(), 8 << 20);
}

} // namespace
