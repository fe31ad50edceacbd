#pragma once

// HTTP/1.1 pairs answers with requests by their order alone, and a site or an intermediary that
// mishandles requests sent ahead (drops some, answers one unasked, overstates a length) shifts
// every answer after the fault onto the next request. Such a shift is caught by a request whose
// answer is already known, sent behind those that went ahead: a picture this connection served
// before, asked for again with its validators. Its answer comes back in its place, a 304 or the
// same bytes, only when every answer before it was read for its own request.
//
// The known picture is one whose answer was trusted on this connection (read with nothing else
// owed, or confirmed by a check before). Without validators a check compares bodies, so the
// picture must be one no other trusted answer repeated: a shifted answer with the same bytes as
// the check's would pass it.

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
    // Once ready: the address the check asks for, and the header lines it adds to the request.
    const Address& KnownAddress() const { return known_->address; }
    QByteArray ConditionLines() const;
    // What the answer of a check sent now must be; each check keeps its own, since the known
    // picture may change while checks are on the wire.
    struct Expected {
        Address address;
        QByteArray body;
        QByteArray etag;
        bool validated = false;
        // The check's answer came back in its place: a 304 (with the same entity tag, when both
        // name one) where validators went, or the same bytes.
        bool PassedBy(const Head& head, const QByteArray& answerBody) const;
    };
    Expected Expect() const;

private:
    struct Known {
        Address address;
        QByteArray body;
        QByteArray etag;
        QByteArray lastModified;
        bool Validated() const { return !etag.isEmpty() || !lastModified.isEmpty(); }
    };
    // Bodies seen on this connection, by hash, and how often.
    std::unordered_map<std::size_t, int> seen_;
    std::optional<Known> known_;
};

} // namespace site
