#pragma once

// Reads one answer from the bytes the connection delivers: the heads (a 100 head is passed
// over), then the body framed by our own reading of the final head. The first of repeated headers
// counts.

#include "site/detail/body_sink.h"
#include "site/detail/chunk_decoder.h"

#include <QByteArray>
#include <cstddef>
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
};

class AnswerReader {
public:
    enum class Framing { None, Length, Chunked, UntilClose };

    // `onCookie` gets the value of every Set-Cookie (false) and Set-Cookie2 (true) line of every
    // head, as soon as the line is read.
    explicit AnswerReader(std::function<void(const QByteArray&, bool)> onCookie);

    // Consumes head bytes; returns how many, fewer than `size` once the final head ended there.
    // Throws ReadLnMaxLineLengthExceeded for an over-long line or head.
    std::size_t FeedHead(const char* data, std::size_t size);
    bool HeadDone() const { return headDone_; }
    const Head& FinalHead() const { return head_; }

    // After the final head: how its body is framed, and where the body goes.
    Framing BeginBody(BodySink& sink);

    // Consumes body bytes; returns how many, fewer than `size` once the body ended there or the
    // sink refused it (then BodyRefused()). A broken chunk-size line ends the answer unreadable
    // (BodyBroken()).
    std::size_t FeedBody(const char* data, std::size_t size);
    bool BodyDone() const { return bodyDone_; }
    bool BodyRefused() const { return refused_; }
    bool BodyBroken() const { return chunks_ && chunks_->Broken(); }

    // The site closed the connection: true when that ends the body (until close, or short of an
    // announced length); false when a head or a chunk was still awaited.
    bool EndsAtClose() const;

    // Any byte of the answer has arrived.
    bool Started() const { return started_; }

private:
    void TakeLine(QByteArray line);

    std::function<void(const QByteArray&, bool)> onCookie_;
    bool started_ = false;
    bool awaitingStatus_ = true;
    bool headDone_ = false;
    std::size_t headBytes_ = 0;
    QByteArray line_;
    Head head_;

    Framing framing_ = Framing::None;
    BodySink* sink_ = nullptr;
    std::optional<ChunkDecoder> chunks_;
    std::int64_t remaining_ = 0;
    bool bodyDone_ = false;
    bool refused_ = false;
};

} // namespace site
