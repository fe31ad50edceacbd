/*
 * Feeds the bytes of one answer through two phases. While the head lasts, Feed cuts lines with
 * `line_`, charges them to `budget_` and hands each complete one to TakeHeadLine, until an empty
 * line closes a head that is not a 100. BeginBody then settles the verdict, the sink and the
 * framing from that head, and FeedBody passes body bytes on until the framing says the body is
 * over. Everything read so far is kept in members, so a piece may end at any byte. Closed settles
 * the answers that end, or break off, with the connection.
 */
#include "site/detail/answer_reader.h"

#include <algorithm>

namespace site {

namespace {

// The longest status, header, chunk-size or trailer line accepted, line end not counted.
constexpr std::size_t kMaxLineLength = 16384;
// The most head bytes one answer may send, its 1xx heads and chunked trailer included, so that
// neither endless header lines nor endless 100 heads nor an endless trailer hold the fetch.
constexpr std::size_t kMaxHeadBytes = 300 * 1024;

// "HTTP/", a digit, ".", a digit: a status line begins so, case and all.
constexpr char kVersionShape[] = "HTTP/0.0";
constexpr qsizetype kVersionLength = sizeof kVersionShape - 1;

// False as soon as the bytes of a status line so far cannot begin "HTTP/" and a version.
bool MayBeStatusLine(const QByteArray& line, bool complete) {
    // Only the bytes received so far are compared: a partial "HT" passes, while "HX" fails without
    // waiting for the line to end.
    const qsizetype checked = std::min(line.size(), kVersionLength);
    for (qsizetype i = 0; i < checked; ++i) {
        const char c = line[i];
        const char shape = kVersionShape[i];
        if (shape == '0' ? !(c >= '0' && c <= '9') : c != shape) {
            return false;
        }
    }
    // A line that has ended must hold all eight characters, so a complete "HTTP/1" fails although
    // the same bytes pass while partial.
    return !complete || line.size() >= kVersionLength;
}

int StatusCode(const QByteArray& statusLine) {
    const qsizetype space = statusLine.indexOf(' ');
    if (space < 0) {
        return -1;
    }
    // In "HTTP/1.1 200 OK" the digits run from index 9 up to 12 and give 200. No space, no digit
    // right after it or a number too large for int gives -1, which Judge turns into Fail.
    qsizetype end = space + 1;
    while (end < statusLine.size() && statusLine[end] >= '0' && statusLine[end] <= '9') {
        ++end;
    }
    bool ok = false;
    const int code = statusLine.mid(space + 1, end - space - 1).toInt(&ok);
    return ok ? code : -1;
}

// A Content-Length is usable when it is a plain decimal number that fits.
std::optional<std::int64_t> ContentLength(const QByteArray& value) {
    if (value.isEmpty()) {
        return std::nullopt;
    }
    std::int64_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Checked before multiplying, so the next line cannot overflow whatever digit follows. The
        // largest length that passes is 9223372036854775799.
        if (length > (INT64_MAX - 9) / 10) {
            return std::nullopt;
        }
        length = length * 10 + (c - '0');
    }
    return length;
}

QByteArray Trimmed(const QByteArray& bytes) {
    qsizetype from = 0;
    qsizetype to = bytes.size();
    while (from < to && (bytes[from] == ' ' || bytes[from] == '\t')) {
        ++from;
    }
    while (to > from && (bytes[to - 1] == ' ' || bytes[to - 1] == '\t')) {
        --to;
    }
    return bytes.sliced(from, to - from);
}

} // namespace

QByteArray Head::Header(const char* lowerCaseName) const {
    // A missing header and one with an empty value both come back empty; ask `headers` itself
    // where the difference matters, as BeginBody does. Names are stored in lower case, so a name
    // given in another case finds nothing.
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? QByteArray() : found->second;
}

bool Head::SaysClose() const {
    return Header("connection").toLower() == "close" ||
           Header("proxy-connection").toLower() == "close";
}

bool Head::Persists() const {
    if (SaysClose()) {
        return false;
    }
    // "HTTP/" and a version, checked when the status line was read.
    const bool http10 = statusLine.startsWith("HTTP/1.0") || statusLine.startsWith("HTTP/0.");
    return !http10 || Header("connection").toLower().contains("keep-alive");
}

Verdict Judge(const Head& head) {
    const int code = head.code;
    // Redirects are not followed here but fail: every 3xx, and any other status carrying a
    // Location, so a 200 with one fails too. A 201 may name what it created and still delivers its
    // body.
    const bool redirect =
        (code / 100 == 3 && code != 304) || (code != 201 && !head.Header("location").isEmpty());
    if (redirect) {
        return Verdict::Fail;
    }
    if (code / 100 == 2 && code != 204) {
        return Verdict::Body;
    }
    if (code == 204) {
        return Verdict::NoBody;
    }
    return Verdict::Fail;
}

AnswerReader::AnswerReader(QByteArray& buffer, std::int64_t limit, CookieLine onCookie)
    : buffer_(buffer), limit_(limit), onCookie_(std::move(onCookie)), line_(kMaxLineLength),
      budget_(kMaxHeadBytes) {}

ReadStep AnswerReader::Broken(ReadFault fault, std::size_t used) {
    fault_ = fault;
    return {ReadStatus::Broken, used};
}

ReadStep AnswerReader::Feed(const char* data, std::size_t size) {
    if (size > 0) {
        started_ = true;
    }
    const char* const begin = data;
    const char* const end = data + size;
    const auto taken = [&] { return static_cast<std::size_t>(data - begin); };
    while (!headEnded_ && data < end) {
        const char* const from = data;
        const LineCollector::State state = line_.Take(data, end);
        if (state == LineCollector::State::TooLong) {
            return Broken(ReadFault::LineTooLong, taken());
        }
        // Charged before the line is looked at, and for partial lines too, so a long line sent in
        // small pieces costs its bytes as they come and none twice.
        if (!budget_.Spend(static_cast<std::size_t>(data - from))) {
            return Broken(ReadFault::HeadTooLarge, taken());
        }
        const bool complete = state == LineCollector::State::Complete;
        if (awaitingStatus_ && !MayBeStatusLine(line_.Line(), complete)) {
            return Broken(ReadFault::NotHttp, taken());
        }
        if (complete) {
            TakeHeadLine(line_.Line());
        }
    }
    if (!headEnded_) {
        return {ReadStatus::NeedMore, taken()};
    }
    // An unset verdict marks the first arrival here, so the body is set up once; later calls go
    // straight to FeedBody.
    if (!verdict_) {
        // An informational head other than 100 fails of its own; what follows it cannot be told
        // apart from the next answer.
        if (head_.code / 100 == 1) {
            return Broken(ReadFault::Informational, taken());
        }
        BeginBody();
    }
    // Runs even when the head used up the whole piece: an answer without a body is then Done in
    // the same call as its head.
    const ReadStep body = FeedBody(data, static_cast<std::size_t>(end - data));
    return {body.status, taken() + body.used};
}

void AnswerReader::TakeHeadLine(const QByteArray& line) {
    if (awaitingStatus_) {
        // Starting afresh drops the headers of a 100 head, so they cannot mix with those of the
        // final one.
        head_ = Head{};
        head_.code = StatusCode(line);
        head_.statusLine = line;
        awaitingStatus_ = false;
        return;
    }
    if (line.isEmpty()) {
        if (head_.code == 100) {
            awaitingStatus_ = true;
        } else {
            headEnded_ = true;
        }
        return;
    }
    // A line without a name, or one that starts with a space, is no header of its own.
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || line[0] == ' ' || line[0] == '\t') {
        return;
    }
    const QByteArray name = Trimmed(line.left(colon)).toLower();
    const QByteArray value = Trimmed(line.sliced(colon + 1));
    // emplace keeps the first value, and `known` points at it. After "Content-Length: 10", a
    // second line with 12 leaves 10 in place and marks the disagreement; a second 10 changes
    // nothing.
    const auto [known, fresh] = head_.headers.emplace(name, value);
    if (!fresh && name == "content-length" && known->second != value) {
        lengthsDisagree_ = true;
    }
    // Stands outside the `fresh` test because cookies come on repeated lines: `headers` keeps the
    // first alone, the callback gets each one.
    if (name == "set-cookie" || name == "set-cookie2") {
        onCookie_(value, name == "set-cookie2");
    }
}

void AnswerReader::BeginBody() {
    verdict_ = Judge(head_);
    // Needs the verdict from the line above: without a Body verdict the sink gets no buffer, so
    // the text of an error page is counted against the limit but never reaches the caller.
    sink_.emplace(*verdict_ == Verdict::Body ? &buffer_ : nullptr, limit_);
    const int code = head_.code;
    // No body follows a 204 or 304 head, whatever it announces.
    const bool chunked = head_.Header("transfer-encoding").toLower().contains("chunked");
    const bool hasLength = head_.headers.contains("content-length");
    if (code == 204 || code == 304) {
        framing_ = Framing::None;
        endFixed_ = true;
    } else if (chunked) {
        framing_ = Framing::Chunked;
        // The decoder keeps a reference to `budget_`, so the trailer draws on what the heads left
        // over. A reader copied in mid-body would go on spending the budget of the one it was
        // copied from.
        chunks_.emplace(kMaxLineLength, budget_);
        endFixed_ = !hasLength;
    } else if (const auto length = ContentLength(head_.Header("content-length"))) {
        framing_ = *length > 0 ? Framing::Length : Framing::None;
        remaining_ = *length;
        sink_->Expect(*length);
        endFixed_ = !lengthsDisagree_ && head_.Header("transfer-encoding").isEmpty();
    } else {
        framing_ = Framing::UntilClose;
    }
    bodyDone_ = framing_ == Framing::None;
}

ReadStep AnswerReader::FeedBody(const char* data, std::size_t size) {
    if (bodyDone_) {
        return {ReadStatus::Done, 0};
    }
    switch (framing_) {
    case Framing::None:
        break;
    case Framing::Chunked: {
        const ReadStep step = chunks_->Feed(data, size, *sink_);
        bodyDone_ = step.status == ReadStatus::Done;
        if (step.status == ReadStatus::Broken) {
            fault_ = chunks_->Fault();
        }
        return step;
    }
    case Framing::Length: {
        // With 10 bytes remaining and 25 at hand, 10 are taken and the answer is Done; the other
        // 15 are left for the caller. `remaining_` cannot go below zero, as `take` never exceeds
        // it.
        const auto take = static_cast<std::size_t>(
            std::min<std::uint64_t>(size, static_cast<std::uint64_t>(remaining_)));
        // The sink took nothing, so no bytes are reported as used and `remaining_` stays as it
        // was.
        if (!sink_->Append(data, take)) {
            return {ReadStatus::Refused, 0};
        }
        remaining_ -= static_cast<std::int64_t>(take);
        bodyDone_ = remaining_ == 0;
        return {bodyDone_ ? ReadStatus::Done : ReadStatus::NeedMore, take};
    }
    case Framing::UntilClose:
        if (!sink_->Append(data, size)) {
            return {ReadStatus::Refused, 0};
        }
        // More bytes never finish this framing; Closed does.
        return {ReadStatus::NeedMore, size};
    }
    return {ReadStatus::Done, 0};
}

ReadStatus AnswerReader::Closed() {
    // `framing_` starts as None, so without the test of `verdict_` a close in the middle of the
    // head would pass for a finished answer. A chunked body has its own end mark, and a close
    // before it is an error.
    if (bodyDone_ || (verdict_ && framing_ != Framing::Chunked)) {
        bodyDone_ = true;
        return ReadStatus::Done;
    }
    fault_ = ReadFault::ClosedEarly;
    return ReadStatus::Broken;
}

void AnswerReader::Finish() {
    if (sink_) {
        sink_->Finish();
    }
}

} // namespace site
