#pragma once

// HTTP/1.1 pairs answers with requests by their order alone, and a site or an intermediary that
// mishandles requests sent ahead (drops some, answers one unasked, overstates a length) shifts
// every answer after the fault onto the next request. Such a shift is caught by a request whose
// answer is already known, sent behind those that went ahead: a picture this connection served
// before, asked for again with its entity tag. Its answer comes back in its place, a 304 naming
// that tag or the same bytes, only when every answer before it was read for its own request.
//
// Only an entity tag makes a 304 the check's own: any other request's 304 (a picture the site
// answers so) looks the same without it, so a 304 that names no tag, or another, confirms nothing
// and the site's checks then compare bodies. Last-Modified alone is not used for the same reason.
// The known picture is one whose answer was trusted on this connection (read with nothing else
// owed, or confirmed by a check before). Comparing bodies, the picture must be one no other
// trusted answer repeated: a shifted answer with the same bytes as the check's would pass it.

#include "site/detail/address.h"
#include "site/detail/answer_reader.h"

#include <QByteArray>
#include <cstddef>
#include <optional>
#include <unordered_map>

namespace site {

class PairingCheck {
public:
    // A new connection: nothing is known on it yet.
    void Forget();
    // A trusted successful answer to a picture request on this connection.
    void Consider(const Address& address, const Head& head, const QByteArray& body);
    bool Ready() const { return known_.has_value(); }
    // Once ready: the address the check asks for, and the header line it adds to the request
    // (none when `withTag` is false: the site's 304s name no tag).
    const Address& KnownAddress() const { return known_->address; }
    QByteArray ConditionLines(bool withTag) const;
    // What the answer of a check sent now must be; each check keeps its own, since the known
    // picture may change while checks are on the wire.
    struct Expected {
        Address address;
        QByteArray body;
        QByteArray etag;
        bool validated = false;
        // The check's answer came back in its place: a 304 naming the same entity tag where the
        // tag went, or the same bytes.
        bool PassedBy(const Head& head, const QByteArray& answerBody) const;
        // A 304 that names no tag where the tag went: it confirms nothing, and shows that this
        // site's checks must compare bodies.
        bool UntaggedNotModified(const Head& head) const;
    };
    Expected Expect(bool withTag) const;

private:
    struct Known {
        Address address;
        QByteArray body;
        QByteArray etag;
        bool Validated() const { return !etag.isEmpty(); }
    };
    // Bodies seen on this connection, by hash, and how often.
    std::unordered_map<std::size_t, int> seen_;
    std::optional<Known> known_;
};

} // namespace site
