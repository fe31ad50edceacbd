#include "site/detail/answer_reader.h"

#include "site/site_errors.h"

#include <cstring>

namespace site {

namespace {

// The longest status, header or chunk-size line accepted, line end not counted.
constexpr std::size_t kMaxLineLength = 16384;
// The most head bytes one answer may send, its 100 heads included, so that neither endless
// header lines nor endless 100 heads hold the fetch.
constexpr std::size_t kMaxHeadBytes = 300 * 1024;

int StatusCode(const QByteArray& statusLine) {
    const qsizetype space = statusLine.indexOf(' ');
    if (space < 0) {
        return -1;
    }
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
    const auto found = headers.find(lowerCaseName);
    return found == headers.end() ? QByteArray() : found->second;
}

bool Head::SaysClose() const {
    return Header("connection").toLower() == "close" ||
           Header("proxy-connection").toLower() == "close";
}

AnswerReader::AnswerReader(std::function<void(const QByteArray&, bool)> onCookie)
    : onCookie_(std::move(onCookie)) {}

std::size_t AnswerReader::FeedHead(const char* data, std::size_t size) {
    if (size > 0) {
        started_ = true;
    }
    const char* const begin = data;
    const char* const end = data + size;
    while (data < end && !headDone_) {
        const char* lf = static_cast<const char*>(std::memchr(data, '\n', end - data));
        const char* stop = lf ? lf : end;
        line_.append(data, stop - data);
        headBytes_ += static_cast<std::size_t>(stop - data) + (lf ? 1 : 0);
        data = lf ? lf + 1 : end;
        // One byte of slack for the CR that may still precede the LF.
        if (static_cast<std::size_t>(line_.size()) > kMaxLineLength + 1 ||
            headBytes_ > kMaxHeadBytes) {
            throw ReadLnMaxLineLengthExceeded();
        }
        if (!lf) {
            break;
        }
        if (line_.endsWith('\r')) {
            line_.chop(1);
        }
        if (static_cast<std::size_t>(line_.size()) > kMaxLineLength) {
            throw ReadLnMaxLineLengthExceeded();
        }
        TakeLine(std::move(line_));
        line_ = QByteArray();
    }
    return static_cast<std::size_t>(data - begin);
}

void AnswerReader::TakeLine(QByteArray line) {
    if (awaitingStatus_) {
        head_ = Head{};
        head_.code = StatusCode(line);
        head_.statusLine = std::move(line);
        awaitingStatus_ = false;
        return;
    }
    if (line.isEmpty()) {
        if (head_.code == 100) {
            awaitingStatus_ = true;
        } else {
            headDone_ = true;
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
    head_.headers.emplace(name, value);
    if (name == "set-cookie" || name == "set-cookie2") {
        onCookie_(value, name == "set-cookie2");
    }
}

AnswerReader::Framing AnswerReader::BeginBody(BodySink& sink) {
    sink_ = &sink;
    const int code = head_.code;
    // No body follows an informational, 204 or 304 head, whatever it announces.
    if (code / 100 == 1 || code == 204 || code == 304) {
        framing_ = Framing::None;
    } else if (head_.Header("transfer-encoding").toLower().contains("chunked")) {
        framing_ = Framing::Chunked;
        chunks_.emplace(kMaxLineLength);
    } else if (const auto length = ContentLength(head_.Header("content-length"))) {
        framing_ = *length > 0 ? Framing::Length : Framing::None;
        remaining_ = *length;
        sink.Expect(*length);
    } else {
        framing_ = Framing::UntilClose;
    }
    bodyDone_ = framing_ == Framing::None;
    return framing_;
}

std::size_t AnswerReader::FeedBody(const char* data, std::size_t size) {
    switch (framing_) {
    case Framing::None:
        return 0;
    case Framing::Chunked: {
        const std::size_t used = chunks_->Feed(data, size, *sink_);
        refused_ = chunks_->Refused();
        bodyDone_ = chunks_->Done();
        return used;
    }
    case Framing::Length: {
        const auto take = static_cast<std::size_t>(
            std::min<std::uint64_t>(size, static_cast<std::uint64_t>(remaining_)));
        if (!sink_->Append(data, take)) {
            refused_ = true;
            return 0;
        }
        remaining_ -= static_cast<std::int64_t>(take);
        bodyDone_ = remaining_ == 0;
        return take;
    }
    case Framing::UntilClose:
        if (!sink_->Append(data, size)) {
            refused_ = true;
            return 0;
        }
        return size;
    }
    return 0;
}

bool AnswerReader::EndsAtClose() const {
    return headDone_ && framing_ != Framing::Chunked;
}

} // namespace site
