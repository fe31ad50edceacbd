#include "site/detail/pairing_check.h"

#include <QHash>

namespace site {

namespace {

std::size_t BodyHash(const QByteArray& body) {
    return static_cast<std::size_t>(qHash(body));
}

// A header value that may go back into a request line as it came: no line ends, no controls.
bool Plain(const QByteArray& value) {
    for (const char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

} // namespace

void PairingCheck::Forget() {
    seen_.clear();
    known_.reset();
}

void PairingCheck::Consider(const Address& address, const Head& head, const QByteArray& body) {
    const int count = ++seen_[BodyHash(body)];
    if (count > 1 && known_ && !known_->Validated() && known_->body == body) {
        // The known picture is one several products share: a shifted answer could match it.
        known_.reset();
    }
    Known candidate{address, body, head.Header("etag")};
    if (!Plain(candidate.etag)) {
        candidate.etag.clear();
    }
    if (body.isEmpty() || (!candidate.Validated() && count > 1)) {
        return;
    }
    // Validators make the check's answer a few header lines. Otherwise the latest picture is
    // asked for again: the site has it at hand, and a picture it was slow with once does not
    // stay the one every check waits for.
    const bool better = !known_ || candidate.Validated() || !known_->Validated();
    if (better) {
        known_ = std::move(candidate);
    }
}

QByteArray PairingCheck::ConditionLines(bool withTag) const {
    if (!withTag || known_->etag.isEmpty()) {
        return {};
    }
    return "If-None-Match: " + known_->etag + "\r\n";
}

PairingCheck::Expected PairingCheck::Expect(bool withTag) const {
    const bool tagged = withTag && known_->Validated();
    return {known_->address, known_->body, tagged ? known_->etag : QByteArray(), tagged};
}

bool PairingCheck::Expected::PassedBy(const Head& head, const QByteArray& answerBody) const {
    if (head.code == 304) {
        return validated && head.Header("etag") == etag;
    }
    return head.code == 200 && answerBody == body;
}

bool PairingCheck::Expected::UntaggedNotModified(const Head& head) const {
    return validated && head.code == 304 && head.Header("etag").isEmpty();
}

} // namespace site
