// A planned harvest against a loopback site whose moves come from the input: how each picture's
// route answers (a plain answer, chunked, until the close, a length too long or too short, a
// length list, two lengths, a length beside chunked, a failing status, an unasked answer behind
// its own, a close or reset part way, a stall), and how the site mishandles requests sent ahead
// (drops them, answers once unasked, rotates its cookie, closes idle connections, ends each
// connection after a few answers). The listing, then the pictures planned and fetched in order.
//
// Every picture that Get returns is that picture's own: exactly the body its route gives when it
// is fetched alone (or, where that depends on how the site ends the connection, a prefix of it,
// or its body followed by nothing of another picture). The site's one unasked answer may be the
// whole body of one fetch, and after it a fetch may read the answer of the one before, as one at a
// time reads them too; an unasked answer behind a route's own answer never reaches a fetch. A
// route that gives no body alone never succeeds, and a failing Get throws a site error. Then the
// same client fetches a good address. Each input gets a client of its own.

#include "fuzz_check.h"
#include "scripted_peer.h"
#include "site/site_client.h"
#include "site/site_errors.h"

#include <QStringList>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using peer::Close;
using peer::Reply;
using peer::Reset;
using peer::Send;
using peer::Stall;

constexpr int kFewestPictures = 6;
constexpr int kMorePictures = 5; // up to 10 pictures
constexpr int kLongestStallMs = 30;

// Reads the input a byte at a time; past its end every byte is 0, the plainest choice.
class Moves {
public:
    Moves(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::string PictureTarget(int index) {
    return "/cat/images/p" + std::to_string(index) + ".jpg";
}

// A letter of its own after the index, so that a mix of two bodies shows.
std::string PictureBody(int index) {
    return "picture " + std::to_string(index) + ":" +
           std::string(std::size_t(20 + index * 29 % 120), char('a' + index));
}

std::string Chunked(const std::string& body, std::size_t size, bool trailer) {
    std::string chunks;
    for (std::size_t from = 0; from < body.size(); from += size) {
        const std::string piece = body.substr(from, size);
        char length[20];
        std::snprintf(length, sizeof length, "%zx", piece.size());
        chunks += length + std::string("\r\n") + piece + "\r\n";
    }
    return chunks + "0\r\n" + (trailer ? "X-T: 1\r\n" : "") + "\r\n";
}

std::string Head(const std::string& statusLine, const std::vector<std::string>& headers) {
    std::string head = statusLine + "\r\n";
    for (const auto& header : headers) {
        head += header + "\r\n";
    }
    return head + "\r\n";
}

// What a successful Get of a picture may return.
struct Expected {
    enum class Kind {
        Exact,  // exactly `body`
        Prefix, // a prefix of `body`: the site closed part way through the body
        Own,    // `body` and then nothing of another picture: the body runs until the close
        Fails,  // nothing: alone, the route never gives a body
    };
    Kind kind = Kind::Exact;
    std::string body;
};

enum Variant {
    kPlain,
    kChunked,
    kUntilClose,
    kOverstated,
    kUnderstated,
    kLengthList,
    kTwoLengths,
    kLengthAndChunked,
    kNotFound,
    kNotModified,
    kNoContent,
    kUnaskedBehind,
    kConnectionClose,
    kStall,
    kStallMidBody,
    kCloseMidAnswer,
    kResetMidAnswer,
    kHttp10,
    kVariants
};

struct Route {
    peer::Script script;
    Expected expected;
};

// Three bytes per picture: the variant, its number (a length's error, a cut, a stall), and
// flags (a cookie, an entity tag, a trailer, whether the site closes after the answer).
// `unaskedAfterOpen`: the site sends an unasked answer after some answer on a connection it
// keeps open, which then reads as part of a body that runs until the close.
Route PictureRoute(int index, Moves& moves, bool unaskedAfterOpen) {
    const int variant = moves.Byte() % kVariants;
    const int number = moves.Byte();
    const int flags = moves.Byte();
    const std::string body = PictureBody(index);
    const std::size_t length = body.size();
    const bool closes = (flags & 8) != 0;
    std::vector<std::string> headers;
    if ((flags & 1) != 0) {
        headers.push_back("Set-Cookie: seen" + std::to_string(index) + "=1; Path=/cat");
    }
    if ((flags & 2) != 0) {
        headers.push_back("ETag: \"p" + std::to_string(index) + "\"");
    }
    const auto withLength = [&headers](const std::string& value) {
        auto all = headers;
        all.push_back("Content-Length: " + value);
        return all;
    };
    const std::string ok = Reply("HTTP/1.1 200 OK", headers, body);
    // An announced length: alone, a shorter one gives a prefix, a longer one the body once the
    // site closes (or a timeout while it keeps the connection open).
    const auto byLength = [&](std::size_t announced, bool closed) {
        if (announced <= length) {
            return Expected{Expected::Kind::Exact, body.substr(0, announced)};
        }
        return Expected{!closed && unaskedAfterOpen ? Expected::Kind::Own : Expected::Kind::Exact,
                        body};
    };
    const auto then = [closes](peer::Script script) {
        if (closes) {
            script.push_back(Close());
        }
        return script;
    };

    switch (variant) {
    case kPlain:
        return {{Send(ok)}, {Expected::Kind::Exact, body}};
    case kChunked: {
        auto chunked = headers;
        chunked.push_back("Transfer-Encoding: chunked");
        return {then({Send(Head("HTTP/1.1 200 OK", chunked) +
                           Chunked(body, 1 + std::size_t(number % 48), (flags & 4) != 0))}),
                {Expected::Kind::Exact, body}};
    }
    case kUntilClose:
        return {{Send(Head("HTTP/1.1 200 OK", headers) + body), Close()},
                {Expected::Kind::Exact, body}};
    case kOverstated: {
        const std::size_t announced = length + 1 + std::size_t(number % 64);
        return {then({Send(Head("HTTP/1.1 200 OK", withLength(std::to_string(announced))) + body)}),
                byLength(announced, closes)};
    }
    case kUnderstated: {
        const std::size_t announced = length - 1 - std::size_t(number) % (length - 1);
        return {then({Send(Head("HTTP/1.1 200 OK", withLength(std::to_string(announced))) + body)}),
                byLength(announced, closes)};
    }
    case kLengthList: {
        // No length of our reading: the body runs until the close.
        const std::size_t second =
            (number & 1) != 0 ? length : length + 1 + std::size_t(number % 16);
        const std::string list = std::to_string(length) + ", " + std::to_string(second);
        return {then({Send(Head("HTTP/1.1 200 OK", withLength(list)) + body)}),
                {!closes && unaskedAfterOpen ? Expected::Kind::Own : Expected::Kind::Exact, body}};
    }
    case kTwoLengths: {
        // The first counts.
        const std::size_t other = length + 1 + std::size_t(number % 16);
        const bool otherFirst = (number & 64) != 0;
        auto lines = headers;
        lines.push_back("Content-Length: " + std::to_string(otherFirst ? other : length));
        lines.push_back("Content-Length: " + std::to_string(otherFirst ? length : other));
        return {then({Send(Head("HTTP/1.1 200 OK", lines) + body)}),
                byLength(otherFirst ? other : length, closes)};
    }
    case kLengthAndChunked: {
        // Chunked wins over the length.
        auto lines = withLength(std::to_string(number * 3));
        lines.push_back("Transfer-Encoding: chunked");
        return {then({Send(Head("HTTP/1.1 200 OK", lines) +
                           Chunked(body, 1 + std::size_t(number % 32), false))}),
                {Expected::Kind::Exact, body}};
    }
    case kNotFound:
        return {
            then({Send(Reply("HTTP/1.1 404 Not Found", {}, "missing " + std::to_string(index)))}),
            {Expected::Kind::Fails, {}}};
    case kNotModified:
        return {then({Send(Head("HTTP/1.1 304 Not Modified", {}))}), {Expected::Kind::Fails, {}}};
    case kNoContent:
        return {then({Send(Head("HTTP/1.1 204 No Content", headers))}),
                {Expected::Kind::Exact, {}}};
    case kUnaskedBehind:
        return {{Send(ok + Reply("HTTP/1.1 200 OK", {}, "unasked " + std::to_string(index)))},
                {Expected::Kind::Exact, body}};
    case kConnectionClose: {
        auto lines = headers;
        lines.push_back((number & 1) != 0 ? "Connection: close" : "Proxy-Connection: close");
        return {then({Send(Reply("HTTP/1.1 200 OK", lines, body))}), {Expected::Kind::Exact, body}};
    }
    case kStall:
        return {then({Stall(1 + number % kLongestStallMs), Send(ok)}),
                {Expected::Kind::Exact, body}};
    case kStallMidBody: {
        const std::size_t cut = ok.size() - length + std::size_t(number) % length;
        return {then({Send(ok.substr(0, cut)), Stall(1 + flags % kLongestStallMs),
                      Send(ok.substr(cut))}),
                {Expected::Kind::Exact, body}};
    }
    case kCloseMidAnswer:
    case kResetMidAnswer: {
        const std::size_t cut = std::size_t(number | (flags >> 4) << 8) % ok.size();
        peer::Script script;
        if (cut > 0) {
            script.push_back(Send(ok.substr(0, cut)));
        }
        if (variant == kCloseMidAnswer) {
            script.push_back(Close());
            return {script, {Expected::Kind::Prefix, body}};
        }
        script.push_back(Reset());
        return {script, {Expected::Kind::Fails, {}}};
    }
    case kHttp10: {
        auto lines = headers;
        if ((number & 1) != 0) {
            lines.push_back("Connection: keep-alive");
        }
        return {then({Send(Reply("HTTP/1.0 200 OK", lines, body))}), {Expected::Kind::Exact, body}};
    }
    }
    return {{Send(ok)}, {Expected::Kind::Exact, body}};
}

// Whether `got` may be the body of a fetch whose answer its route gave, and what failed if not.
const char* Mismatch(const std::string& got, const Expected& expected) {
    switch (expected.kind) {
    case Expected::Kind::Exact:
        return got == expected.body ? nullptr : "a body that is not the picture's own";
    case Expected::Kind::Prefix:
        return expected.body.starts_with(got) ? nullptr
                                              : "a body that is no prefix of the picture's";
    case Expected::Kind::Own:
        return got.starts_with(expected.body) &&
                       got.find("picture ", expected.body.size()) == std::string::npos
                   ? nullptr
                   : "a body that runs into another picture";
    case Expected::Kind::Fails:
        break;
    }
    return "a body from a route that gives none";
}

std::string Where(int index, const std::string& got, const Expected& expected) {
    return "picture " + std::to_string(index) + ": got \"" + got + "\", its own \"" +
           expected.body + '"';
}

const char* Kind(site::BodyKind kind) {
    return kind == site::BodyKind::Page ? "page" : "picture";
}

// Get's outcome: true with the body, false with the message of a site error; anything else is a
// finding.
bool Fetch(site::SiteClient& client, const QString& address, site::BodyKind kind,
           std::string& body) {
    QByteArray buffer;
    try {
        client.Get(address, buffer, kind);
        body = buffer.toStdString();
        return true;
    } catch (const site::Error& error) {
        body = error.what();
        return false;
    } catch (const std::exception& error) {
        fuzz::Fail(std::string("not a site error from a ") + Kind(kind) + " fetch", error.what());
    } catch (...) {
        fuzz::Fail(std::string("not an exception from a ") + Kind(kind) + " fetch");
    }
}

peer::ScriptedPeer& Peer() {
    static peer::ScriptedPeer server;
    return server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Moves moves(data, size);
    const int count = kFewestPictures + moves.Byte() % kMorePictures;
    // Mostly every picture is fetched; else the harvest stops early, with answers still owed.
    const int stop = moves.Byte();
    const int fetched = stop % 4 == 3 ? 1 + stop / 4 % count : count;
    const int site = moves.Byte();
    const int unaskedAfter = moves.Byte() % (count + 3);
    const int idleCloseMs = moves.Byte();
    const int keepAlive = moves.Byte();
    const int pace = moves.Byte();

    peer::ScriptedPeer::Mishandling mishandling;
    mishandling.dropsRequestsSentAhead = (site & 1) != 0;
    if ((site & 2) != 0) {
        mishandling.unaskedAfter = 1 + unaskedAfter;
        mishandling.unasked = Reply("HTTP/1.1 200 OK", {}, "unasked");
    }
    mishandling.rotatesCookie = (site & 4) != 0;
    // Long enough that a fresh connection's first request always comes in time.
    mishandling.idleCloseMs = (site & 8) != 0 ? 50 + idleCloseMs % 100 : 0;
    const bool listingCookie = (site & 16) != 0;

    site::Limits limits;
    limits.connect = 1000ms;
    limits.read = 300ms;
    limits.aheadStart = 100ms;
    limits.aheadFirst = 4;
    limits.ahead = 4 + std::size_t(pace % 5);
    limits.picture = 64 * 1024;

    auto& server = Peer();
    server.Clear();
    server.SetMishandling(mishandling);
    if (keepAlive % 3 != 0) {
        server.SetAnswersPerConnection(1 + keepAlive / 3 % 8, keepAlive % 3 == 1);
    }
    server.SetRoundTrip(pace / 5 % 6);
    server.Route("/cat/index.php", Reply("HTTP/1.1 200 OK",
                                         listingCookie ? std::vector<std::string>{"Set-Cookie: "
                                                                                  "sid=abc"}
                                                       : std::vector<std::string>{},
                                         "listing"));
    server.Route("/cat/after.php", Reply("HTTP/1.1 200 OK", {}, "after"));
    const bool unasked = mishandling.unaskedAfter > 0;
    std::vector<Expected> expected(std::size_t(count) + 1);
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.Port());
    QStringList addresses;
    for (int i = 1; i <= count; ++i) {
        Route route = PictureRoute(i, moves, unasked);
        server.RouteActions(PictureTarget(i), std::move(route.script));
        expected[std::size_t(i)] = std::move(route.expected);
        addresses << base + QString::fromStdString(PictureTarget(i));
    }

    site::SiteClient client(limits);
    // The site's one unasked answer, sent after an answer that left nothing else owed, reads as
    // the answer to the next request sent alone: one at a time cannot tell it from that request's
    // own (the peer sends the two answers apart, so it often comes only once that request has
    // gone). So it may be the whole body of one fetch, never a part of one; and from then on,
    // while that connection lasts, each fetch sent alone reads the answer of the one before it,
    // as one at a time reads it too.
    bool shifted = false;
    const auto takesUnasked = [&shifted, unasked](const std::string& got) {
        if (!unasked || shifted || got != "unasked") {
            return false;
        }
        shifted = true;
        return true;
    };
    std::string body;
    fuzz::Check(Fetch(client, base + QStringLiteral("/cat/index.php"), site::BodyKind::Page, body),
                "the listing failed", body);
    fuzz::Check(body == "listing", "the listing got another body", body);
    client.PlanAhead(addresses, site::BodyKind::Picture);
    for (int i = 1; i <= fetched; ++i) {
        if (!Fetch(client, addresses[i - 1], site::BodyKind::Picture, body) || takesUnasked(body)) {
            continue;
        }
        const Expected& own = expected[std::size_t(i)];
        const char* mismatch = Mismatch(body, own);
        if (mismatch != nullptr && shifted && i > 1 &&
            Mismatch(body, expected[std::size_t(i) - 1]) == nullptr) {
            mismatch = nullptr;
        }
        fuzz::Check(mismatch == nullptr, mismatch ? mismatch : "", Where(i, body, own));
    }

    // One fetch after the harvest; behind an unasked answer, the one after that.
    const QString after = base + QStringLiteral("/cat/after.php");
    const bool got = Fetch(client, after, site::BodyKind::Page, body);
    if (shifted || takesUnasked(body)) {
        fuzz::Check(Fetch(client, after, site::BodyKind::Page, body),
                    "client unusable after the unasked answer", body);
    } else {
        fuzz::Check(got, "client unusable after the harvest", body);
    }
    fuzz::Check(body == "after", "the fetch after the harvest got another body", body);
    return 0;
}
