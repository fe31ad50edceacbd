#pragma once

// The fetches a caller said it will ask for next, in its order, and what became of each one's
// request on the connection: not sent, on the wire (its answer owed), sent again once, or lost;
// and of its answer: read and held until its pairing with the request is trusted.

#include "site/detail/address.h"
#include "site/detail/answer_reader.h"
#include "site/detail/pairing_check.h"
#include "site/fetch_limits.h"
#include "site/site_errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <deque>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace site {

struct PlannedFetch {
    QString text; // the address as the caller will ask for it
    BodyKind kind = BodyKind::Page;
    // Read from `text` once it is needed, in the plan's order; empty when it cannot be read.
    std::optional<Address> address;
    bool read = false;

    // The request as it went out on the current connection; empty while it is not on the wire.
    QByteArray sent;
    bool ahead = false;  // it went before the answer of an earlier request was read
    bool reused = false; // it went on a connection that had already served an answer
    bool resent = false; // it has gone again after the site closed with its answer owed
    // The site closed with its answer owed once more: its fetch fails with this.
    std::exception_ptr lost;
    // Its answer could not be read while other answers were owed: it goes with nothing beside it.
    bool alone = false;

    // The answer, once read: the body of a success or the failing status, held until it is
    // trusted to be this request's (it came with nothing else owed, or a check behind it came
    // back in its place).
    bool answered = false;
    bool trusted = false;
    QByteArray body;
    Head head;
    std::optional<ProtocolError> failure;
    // The request its answer came for, and the cookie lines of that answer, which take effect
    // only once the answer is trusted: an answer that is not this request's sets nothing.
    QByteArray askedWith;
    std::vector<std::pair<QByteArray, bool>> cookieLines; // value, from Set-Cookie2
    // A check of the pairing went on the wire right behind this request, and what its answer
    // must be; empty once answered.
    QByteArray check;
    PairingCheck::Expected expected;

    bool OnWire() const { return !sent.isEmpty(); }
    bool CheckOwed() const { return !check.isEmpty(); }
    // Its answer is read but may yet go again.
    bool Held() const { return answered && !trusted; }
    // Back to a request not yet sent, as after a connection given up.
    void Unsend() {
        sent.clear();
        check.clear();
        if (Held()) {
            answered = false;
            body.clear();
            failure.reset();
            askedWith.clear();
            cookieLines.clear();
        }
    }
};

class FetchPlan {
public:
    // Replaces the plan. `last` is the address the first text is read against.
    void Set(const QStringList& texts, BodyKind kind, const std::optional<Address>& last);
    void Clear();

    bool Empty() const { return window_.empty() && next_ >= texts_.size(); }
    // The fetch `index` places from the front (0: the one Get asks for next), made when first
    // asked for; null beyond the plan.
    PlannedFetch* At(std::size_t index);
    // Reads the fetch's address, against the one before it, unless done already; false when it
    // cannot be read. Fetches are read in order: each before the next.
    bool Read(PlannedFetch& fetch);
    // The front fetch is done with. `last` is the client's last address after it.
    void PopFront(const std::optional<Address>& last);

    // The fetches whose requests are on the wire, in the order their answers come.
    template <typename Visit> void ForEachOnWire(Visit visit) {
        for (PlannedFetch& fetch : window_) {
            if (fetch.OnWire()) {
                visit(fetch);
            }
        }
    }
    // Every fetch made so far, in the plan's order.
    template <typename Visit> void ForEach(Visit visit) {
        for (PlannedFetch& fetch : window_) {
            visit(fetch);
        }
    }
    bool AnyOnWire() const;

private:
    QStringList texts_;
    qsizetype next_ = 0; // the first text not yet made into a fetch
    BodyKind kind_ = BodyKind::Page;
    std::deque<PlannedFetch> window_;
    // The address the next fetch to be read is read against.
    std::optional<Address> chain_;
};

} // namespace site
