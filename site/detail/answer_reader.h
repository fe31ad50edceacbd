#pragma once

// Reads one answer from the bytes its connection delivers: the heads (a 100 head is passed over),
// then the body framed by our own reading of the final head, into the caller's buffer when the
// status is a success and only counted otherwise. The first of repeated headers counts. Fed
// piece by piece, it answers each piece with one status and the bytes it took.

#include "site/detail/body_sink.h"
#include "site/detail/chunk_decoder.h"
#include "site/detail/line_collector.h"
#include "site/detail/read_step.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace site {

// One head of an answer: its status line as received and the first value of each header.
struct Head {
    QByteArray statusLine;
    int code = -1;
    std::map<QByteArray, QByteArray> headers; // lower-case name -> value without outer spaces

    QByteArray Header(const char* lowerCaseName) const;
    // The Connection or Proxy-Connection header is "close", in any case.
    bool SaysClose() const;
    // The protocol itself keeps the connection open after this answer (RFC 9112 section 9.3):
    // HTTP/1.1 or later unless it says close; HTTP/1.0 only with "Connection: keep-alive".
    // Requests go ahead only behind such an answer; one at a time, a connection is reused by
    // SaysClose alone.
    bool Persists() const;
};

// What the final head's status makes of the fetch.
enum class Verdict { Body, NoBody, Fail };
Verdict Judge(const Head& head);

class AnswerReader {
public:
    using CookieLine = std::function<void(const QByteArray& value, bool setCookie2)>;

    // The body of a successful answer is appended to `buffer`, up to `limit` bytes. `onCookie`
    // gets the value of every Set-Cookie and Set-Cookie2 line of every head as soon as it is read.
    AnswerReader(QByteArray& buffer, std::int64_t limit, CookieLine onCookie);

    ReadStep Feed(const char* data, std::size_t size);
    // The site closed the connection: Done when that ends the body (it runs until the close, or
    // fell short of its announced length), else Broken with ClosedEarly.
    ReadStatus Closed();

    ReadFault Fault() const { return fault_; }
    // Any byte of the answer has arrived.
    bool Started() const { return started_; }
    bool HeadDone() const { return verdict_.has_value(); }
    const Head& FinalHead() const { return head_; }
    // Once the head is done.
    Verdict GetVerdict() const { return *verdict_; }
    // Once the head is done: the head alone fixes where the answer ends (no body, a chunked
    // body, or one Content-Length that no other length line or Transfer-Encoding contradicts).
    // Without that, what follows cannot be told from the body while other answers are owed.
    bool EndFixedByHead() const { return endFixed_; }
    // The body is complete: the buffer gives back the room it holds beyond its bytes.
    void Finish();

private:
    enum class Framing { None, Length, Chunked, UntilClose };

    ReadStep Broken(ReadFault fault, std::size_t used);
    // A complete status or header line, or the end of a head.
    void TakeHeadLine(const QByteArray& line);
    void BeginBody();
    ReadStep FeedBody(const char* data, std::size_t size);

    QByteArray& buffer_;
    std::int64_t limit_;
    CookieLine onCookie_;
    bool started_ = false;
    ReadFault fault_ = ReadFault::None;

    LineCollector line_;
    HeadBudget budget_;
    bool awaitingStatus_ = true;
    bool headEnded_ = false;
    Head head_;
    std::optional<Verdict> verdict_;

    Framing framing_ = Framing::None;
    std::optional<BodySink> sink_;
    std::optional<ChunkDecoder> chunks_;
    std::int64_t remaining_ = 0;
    bool bodyDone_ = false;
    bool lengthsDisagree_ = false;
    bool endFixed_ = false;
};

} // namespace site
