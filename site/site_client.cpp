#include "site/site_client.h"

#include "site/detail/address.h"
#include "site/detail/answer_reader.h"
#include "site/detail/connection.h"
#include "site/detail/cookie_store.h"
#include "site/detail/fetch_plan.h"
#include "site/detail/host_habits.h"
#include "site/detail/pairing_check.h"
#include "site/detail/transfer_pace.h"
#include "site/detail/wait_slices.h"
#include "site/site_errors.h"

#include <QScopeGuard>
#include <utility>
#include <vector>

namespace site {

namespace {

using Clock = std::chrono::steady_clock;

// Requests sent ahead between two checks at most, whatever the depth.
constexpr std::size_t kMostBeforeCheck = 64;

constexpr const char* kAcceptHeader = "Accept: text/html, */*\r\n";
constexpr const char* kAcceptEncodingHeader = "Accept-Encoding: identity\r\n";
constexpr const char* kUserAgentHeader = "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
constexpr const char* kCookie2Header = "Cookie2: $Version=\"1\"\r\n";

// Header bytes are 8-bit text; the message is UTF-8.
std::string MessageText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes).toStdString();
}

ProtocolError StatusFailure(const Head& head) {
    return ProtocolError(MessageText(head.statusLine), head.code,
                         MessageText(head.Header("retry-after")));
}

[[noreturn]] void RaiseFault(ReadFault fault, const Head& head) {
    switch (fault) {
    case ReadFault::LineTooLong:
        throw ReadLnMaxLineLengthExceeded();
    case ReadFault::HeadTooLarge:
        throw MaxHeadSizeExceeded();
    case ReadFault::NotHttp:
        throw NotHttpAnswer();
    case ReadFault::Informational:
        throw StatusFailure(head);
    case ReadFault::ClosedEarly:
        throw ConnClosedGracefully();
    case ReadFault::BadChunkSize:
    case ReadFault::None:
        break;
    }
    throw SocketError::FromNumber(kConnectionAborted);
}

bool IsNameCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

// A host goes into the Host line and the connection address, so it must be a plain name or a
// bracketed IP literal: anything else (a "user@" part above all) would make libcurl connect
// elsewhere. Such a host cannot be looked up anyway.
bool CanBeLookedUp(const QString& host) {
    if (host.isEmpty()) {
        return false;
    }
    const bool literal = host.size() > 2 && host.front() == u'[' && host.back() == u']';
    const QStringView name = literal ? QStringView(host).sliced(1, host.size() - 2) : host;
    for (const QChar c : name) {
        if (!IsNameCharacter(c) && !(literal && (c == u':' || c == u'%'))) {
            return false;
        }
    }
    return true;
}

} // namespace

struct SiteClient::Impl {
    explicit Impl(Limits l) : limits(l), connection(slices), habits(l.aheadFirst, l.ahead) {}

    // What reading one answer came to.
    enum class Answer {
        Read,        // read to its end
        GoesAgain,   // the connection ended before it: its request goes again
        Untrusted,   // it shows answers that may not be their requests' (or is a failed check)
        Unconfirmed, // a check whose answer confirms nothing either way
    };

    // Reads answers until the fetch's own is read and trusted, then hands it over.
    void Fetch(PlannedFetch& fetch, QByteArray& buffer);
    // Sends the fetch's request, on the open connection when it looks reusable, else on a new
    // one, with the planned requests that may go ahead of its answer.
    void SendFirst(PlannedFetch& fetch);
    // Reads the next answer owed on the connection, a request's or a check's.
    void ReadNext();
    // One answer read to its end. `owedBehind`: the answers owed on the connection after it; a
    // request's answer with none behind it is the request's beyond doubt ("alone"). A request's
    // answer is kept in the fetch; a check's is judged.
    Answer Exchange(PlannedFetch& fetch, bool check, std::size_t owedBehind);
    // The one test of a connection that died under a request, so that it may go again: no byte
    // of its answer came; or, when the site reset the connection, bytes came but other requests
    // were owed behind it: a site that closes a connection with requests unread resets it, and
    // the reset takes what had arrived with it. An answer that had begun with nothing behind it
    // is never asked for again.
    static bool DiedUnder(const AnswerReader& reader, bool reset, std::size_t owedBehind);
    // A refused or broken answer, raised.
    void RaiseEnd(BodyKind kind, const AnswerReader& reader, ReadStatus status);
    // Answers read while others were owed cannot be trusted: the connection is given up, every
    // answer held on it goes again, and `fetch` (when a request's answer was being read) goes
    // with nothing beside it. `mixedUp`: the site showed it mixes up requests sent ahead.
    void Distrust(PlannedFetch* fetch, bool mixedUp);
    // A trusted answer: the check's known picture may come from it.
    void Trusted(PlannedFetch& fetch);
    // After an answer: the connection ends, or carries on with more requests sent ahead.
    // `saidClose`: the answer's head said so.
    void AfterAnswer(bool endsConnection, bool saidClose, std::uint64_t cookiesBefore);

    QByteArray Request(const Address& address) const;
    // Puts a check of the pairing behind `fetch`'s request: a request for the connection's known
    // picture, with its entity tag where the site's 304s name one, and what its answer must be.
    // Gives the check's bytes, to go on the wire right after the fetch's.
    const QByteArray& AttachCheck(PlannedFetch& fetch);
    // Planned requests that may go ahead now, in groups each followed by a check; `owed` counts
    // the answers owed.
    QByteArray TakeAhead(std::size_t owed);
    void SendAhead();
    // A held answer has a check owed behind it, sent now when none is.
    void EnsureCheckBehind(PlannedFetch& fetch);
    bool MayGoAhead(PlannedFetch& fetch);
    // The answers owed on the connection: requests' and checks'.
    std::size_t Owed();

    // The connection is given up by the client: every request on the wire goes again later, and
    // so does every answer held on it.
    void Abandon();
    // The connection ended by the site's doing with the answers of the requests on the wire
    // owed; `waiting` is the fetch whose answer was awaited (null between answers or while a
    // check's was). Each request goes again once; a fresh connection's first request fails with
    // `error`. True when `waiting` goes again. With `keepAliveLimit` the end tells how many
    // answers the site gives one connection.
    bool Ended(PlannedFetch* waiting, std::exception_ptr error, bool keepAliveLimit = true);

    std::int64_t BodyLimit(BodyKind kind) const {
        return kind == BodyKind::Picture ? limits.picture : limits.page;
    }

    Limits limits;
    WaitSlices slices;
    Connection connection;
    std::optional<Address> last;
    CookieStore cookies;
    FetchPlan plan;
    // The fetch of a Get that was not planned.
    PlannedFetch* unplanned = nullptr;
    HostHabits habits;
};

QByteArray SiteClient::Impl::Request(const Address& address) const {
    QByteArray request =
        "GET " + RequestTarget(address) + " HTTP/1.1\r\nHost: " + HostHeaderValue(address) + "\r\n";
    request += kAcceptHeader;
    request += kAcceptEncodingHeader;
    request += kUserAgentHeader;
    const QByteArray cookieValue = cookies.CookieHeaderValue(address.host, address.path);
    if (!cookieValue.isEmpty()) {
        request += "Cookie: " + cookieValue + "\r\n";
        request += kCookie2Header;
    }
    request += "\r\n";
    return request;
}

const QByteArray& SiteClient::Impl::AttachCheck(PlannedFetch& fetch) {
    const bool withTag = habits.TagsUsable(connection.Key());
    fetch.check = Request(connection.Pairing().KnownAddress());
    fetch.check.insert(fetch.check.size() - 2, connection.Pairing().ConditionLines(withTag));
    fetch.expected = connection.Pairing().Expect(withTag);
    return fetch.check;
}

void SiteClient::Impl::Abandon() {
    connection.Forget();
    if (unplanned) {
        unplanned->Unsend();
    }
    plan.ForEach([](PlannedFetch& fetch) { fetch.Unsend(); });
}

bool SiteClient::Impl::Ended(PlannedFetch* waiting, std::exception_ptr error, bool keepAliveLimit) {
    // A connection that ends while an answer asked ahead is awaited, before any such answer came,
    // shows a site that drops requests sent ahead: the rest go one at a time, as ours to repeat.
    const bool refusesAhead = waiting && waiting->ahead && !connection.AnyServedAhead();
    // A connection that was dead when the front request went on it: the requests that went
    // along never reached the site either, and go again as ours.
    const bool deadOnReuse = waiting && !waiting->ahead;
    bool endsTooSoon = false;
    const auto settle = [&](PlannedFetch& fetch) {
        fetch.sent.clear();
        if (refusesAhead || (deadOnReuse && &fetch != waiting)) {
            return;
        }
        if (!fetch.reused) {
            // A fresh connection's first request never goes again.
            fetch.lost = error;
        } else if (!fetch.resent) {
            fetch.resent = true;
        } else {
            // Owed at a close once more: the site ends its connections too soon for requests
            // sent ahead.
            endsTooSoon = true;
        }
    };
    if (unplanned && unplanned->OnWire()) {
        settle(*unplanned);
    }
    plan.ForEachOnWire(settle);
    // Answers read on the connection that no check confirmed go again with the rest.
    plan.ForEach([](PlannedFetch& fetch) { fetch.Unsend(); });
    const HostKey key = connection.Key();
    if (refusesAhead || endsTooSoon) {
        habits.MixedUp(key);
    }
    if (keepAliveLimit && !refusesAhead && !deadOnReuse && connection.Served() > 0) {
        habits.EndedAfter(key, connection.Served());
    }
    connection.Forget();
    return waiting && !waiting->lost;
}

std::size_t SiteClient::Impl::Owed() {
    std::size_t count = unplanned && unplanned->OnWire() ? 1 : 0;
    plan.ForEach([&count](PlannedFetch& fetch) {
        count += (fetch.OnWire() ? 1 : 0) + (fetch.CheckOwed() ? 1 : 0);
    });
    return count;
}

bool SiteClient::Impl::MayGoAhead(PlannedFetch& fetch) {
    if (fetch.lost || fetch.alone || !plan.Read(fetch)) {
        return false;
    }
    const Address& address = *fetch.address;
    return !IsHttps(address) && CanBeLookedUp(address.host) && connection.GoesTo(address);
}

QByteArray SiteClient::Impl::TakeAhead(std::size_t owed) {
    QByteArray batch;
    const HostKey key = connection.Key();
    // Only on a connection that has served an answer, stayed open, and knows a picture to check
    // the pairing with, to a site that takes them.
    if (!connection.Wire().IsOpen() || connection.Served() == 0 || !connection.Persists() ||
        !connection.Pairing().Ready() || !habits.MaySendAhead(key)) {
        return batch;
    }
    const std::size_t most = habits.MostOwed(key, connection.Served());
    const bool boundByLimit = habits.BoundByKeepAlive(key, connection.Served());
    // A check a quarter of the depth, and never more than kMostBeforeCheck requests apart: a held
    // answer waits at most that many answers for its own check (they are all in memory until it
    // comes), and the checks cost a fifth of the requests at most.
    const std::size_t every = std::clamp<std::size_t>(most / 4, 1, kMostBeforeCheck);
    std::size_t index = 1; // past the front: the fetch Get is asking for
    bool more = true;
    while (more && owed + 2 <= most) {
        const std::size_t room = std::min(every, most - owed - 1);
        std::vector<PlannedFetch*> group;
        while (group.size() < room) {
            PlannedFetch* fetch = plan.At(index);
            if (fetch == nullptr) {
                more = false;
                break;
            }
            ++index;
            if (fetch->OnWire() || fetch->answered) {
                continue;
            }
            if (!MayGoAhead(*fetch)) {
                more = false;
                break;
            }
            group.push_back(fetch);
        }
        // A group smaller than a check's worth waits for room, unless nothing more can follow
        // it on this connection.
        if (group.empty() || (more && group.size() < every && !boundByLimit)) {
            break;
        }
        for (PlannedFetch* fetch : group) {
            fetch->sent = Request(*fetch->address);
            fetch->ahead = true;
            fetch->reused = true;
            batch += fetch->sent;
        }
        batch += AttachCheck(*group.back());
        owed += group.size() + 1;
    }
    return batch;
}

void SiteClient::Impl::SendAhead() {
    const QByteArray batch = TakeAhead(Owed());
    if (batch.isEmpty()) {
        return;
    }
    try {
        connection.Wire().Send(batch);
    } catch (const SocketError&) {
        Ended(nullptr, std::current_exception());
    }
}

void SiteClient::Impl::EnsureCheckBehind(PlannedFetch& fetch) {
    PlannedFetch* lastOnWire = nullptr;
    bool reached = false;
    bool checkOwed = false;
    plan.ForEach([&](PlannedFetch& each) {
        reached = reached || &each == &fetch;
        if (reached) {
            checkOwed = checkOwed || each.CheckOwed();
            lastOnWire = each.OnWire() ? &each : lastOnWire;
        }
    });
    if (checkOwed) {
        return;
    }
    if (!connection.Wire().IsOpen() || !connection.Pairing().Ready()) {
        // Nothing can confirm the answers held: they go again.
        Abandon();
        return;
    }
    const QByteArray& check = AttachCheck(lastOnWire ? *lastOnWire : fetch);
    try {
        connection.Wire().Send(check);
    } catch (const SocketError&) {
        Ended(nullptr, std::current_exception());
    }
}

void SiteClient::Impl::SendFirst(PlannedFetch& fetch) {
    for (;;) {
        bool reused = connection.Wire().LooksReusable();
        // A connection that has served as many answers as the site gives one either shows the
        // limit was too low or goes: the next request goes on a fresh one, not alone on this.
        if (reused && habits.AtLimit(connection.Key(), connection.Served()) &&
            !habits.OutlivedLimit(connection.Key())) {
            reused = false;
        }
        if (!reused) {
            connection.Open(*fetch.address, limits.connect);
        }
        fetch.sent = Request(*fetch.address);
        fetch.ahead = false;
        fetch.reused = reused;
        const QByteArray batch = fetch.alone ? fetch.sent : fetch.sent + TakeAhead(1);
        try {
            connection.Wire().Send(batch);
            return;
        } catch (const SocketError&) {
            if (!Ended(&fetch, std::current_exception())) {
                throw;
            }
        }
    }
}

void SiteClient::Impl::Fetch(PlannedFetch& fetch, QByteArray& buffer) {
    try {
        while (!(fetch.answered && fetch.trusted)) {
            if (fetch.lost) {
                std::rethrow_exception(fetch.lost);
            }
            if (fetch.Held()) {
                EnsureCheckBehind(fetch);
                if (!fetch.Held()) {
                    continue;
                }
            } else if (!fetch.OnWire()) {
                SendFirst(fetch);
            } else if (fetch.sent != Request(*fetch.address)) {
                // It went with a Cookie line that is no longer the one it would carry now.
                Abandon();
                continue;
            }
            ReadNext();
        }
    } catch (...) {
        // A failed fetch leaves what had come of its body, as one at a time always has.
        buffer += fetch.body;
        fetch.body.clear();
        Abandon();
        throw;
    }
    // A failing status read to its end leaves the connection as the answer's head says.
    if (fetch.failure) {
        throw *fetch.failure;
    }
    if (buffer.isEmpty()) {
        buffer = std::move(fetch.body);
    } else {
        buffer += fetch.body;
        buffer.squeeze();
    }
    fetch.body.clear();
}

void SiteClient::Impl::ReadNext() {
    PlannedFetch* next = unplanned && unplanned->OnWire() ? unplanned : nullptr;
    bool check = false;
    if (next == nullptr) {
        plan.ForEach([&](PlannedFetch& fetch) {
            if (next == nullptr && (fetch.OnWire() || fetch.CheckOwed())) {
                next = &fetch;
                check = !fetch.OnWire();
            }
        });
    }
    if (next == nullptr) {
        Abandon();
        return;
    }
    const std::size_t owedBehind = Owed() - 1;
    const bool alone = !check && owedBehind == 0;
    Answer answer = Answer::Read;
    try {
        answer = Exchange(*next, check, owedBehind);
    } catch (const NotHttpAnswer&) {
        if (alone) {
            throw;
        }
        // What came in place of an answer shows a site that mixes up requests sent ahead (or
        // an answer before it overran its length).
        answer = Answer::Untrusted;
    } catch (const Error&) {
        if (alone) {
            throw;
        }
        // The fetch's own fault, or one of the answers before it: it goes again alone, as one
        // at a time would have fetched it. A check that cannot be read confirms nothing.
        Distrust(check ? nullptr : next, check);
        return;
    }
    if (answer == Answer::Untrusted) {
        Distrust(check ? nullptr : next, true);
    } else if (answer == Answer::Unconfirmed) {
        // What it held goes again; the checks that follow compare bodies.
        Distrust(nullptr, false);
    }
}

void SiteClient::Impl::Distrust(PlannedFetch* fetch, bool mixedUp) {
    if (mixedUp) {
        habits.MixedUp(connection.Key());
    }
    if (fetch) {
        fetch->alone = true;
    }
    Abandon();
}

void SiteClient::Impl::Trusted(PlannedFetch& fetch) {
    fetch.trusted = true;
    for (const auto& [value, setCookie2] : fetch.cookieLines) {
        cookies.Take(value, setCookie2, fetch.address->host, fetch.address->path);
    }
    fetch.cookieLines.clear();
    if (fetch.kind == BodyKind::Picture && !fetch.failure && fetch.head.code == 200 &&
        fetch.address) {
        connection.Pairing().Consider(*fetch.address, fetch.head, fetch.body);
    }
}

SiteClient::Impl::Answer SiteClient::Impl::Exchange(PlannedFetch& fetch, bool check,
                                                    std::size_t owedBehind) {
    const bool alone = !check && owedBehind == 0;
    const Clock::time_point start = Clock::now();
    TransferPace pace(limits.read, limits.slowWindow, limits.slowMinimum, start);
    // An answer asked ahead that has not begun by then is taken as one that will never come.
    const Clock::time_point beginBy =
        (check || fetch.ahead) && !alone ? start + limits.aheadStart : Clock::time_point::max();
    const std::uint64_t cookiesBefore = cookies.Generation();
    QByteArray checkBody;
    QByteArray& into = check ? checkBody : fetch.body;
    into.clear();
    const Address address = check ? fetch.expected.address : *fetch.address;
    const BodyKind kind = check ? BodyKind::Picture : fetch.kind;
    if (!check) {
        fetch.cookieLines.clear();
    }
    // One at a time, an answer's cookies count at once. A held answer's count once it is
    // trusted; a check's never: it is no request of the harvest's.
    AnswerReader reader(
        into, BodyLimit(kind),
        [this, &address, &fetch, alone, check](const QByteArray& value, bool setCookie2) {
            if (alone) {
                cookies.Take(value, setCookie2, address.host, address.path);
            } else if (!check) {
                fetch.cookieLines.emplace_back(value, setCookie2);
            }
        });
    // The connection ended under this request: it goes again, or the fetch fails with `error`.
    const auto diedUnder = [&](std::exception_ptr error) {
        into.clear();
        if (check) {
            Ended(nullptr, error);
            return true;
        }
        return Ended(&fetch, error);
    };

    ReadStatus status = ReadStatus::NeedMore;
    bool closed = false;
    while (status == ReadStatus::NeedMore) {
        if (!connection.Unread().Empty()) {
            const ReadStep step =
                reader.Feed(connection.Unread().Data(), connection.Unread().Size());
            connection.Unread().Consume(step.used);
            status = step.status;
            // Where an answer whose end its head does not fix stops cannot be told while others
            // are owed behind it: it goes again alone.
            if (!alone && status != ReadStatus::Broken && reader.HeadDone() &&
                !reader.EndFixedByHead()) {
                return Answer::Untrusted;
            }
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (pace.Expired(now)) {
            throw SocketError::FromNumber(kConnectionTimedOut);
        }
        if (!reader.Started() && now >= beginBy) {
            return Answer::Untrusted;
        }
        if (!connection.Wire().WaitReadable(
                reader.Started() ? pace.Deadline() : std::min(pace.Deadline(), beginBy))) {
            continue;
        }
        std::ptrdiff_t got = 0;
        try {
            got = connection.Wire().Receive(connection.Unread().Room(),
                                            connection.Unread().RoomSize());
        } catch (const SocketError&) {
            if (DiedUnder(reader, true, owedBehind) && diedUnder(std::current_exception())) {
                return Answer::GoesAgain;
            }
            throw;
        }
        if (got < 0) {
            continue;
        }
        if (got == 0) {
            if (DiedUnder(reader, false, owedBehind) &&
                diedUnder(std::make_exception_ptr(ConnClosedGracefully()))) {
                return Answer::GoesAgain;
            }
            closed = true;
            status = reader.Closed();
            break;
        }
        connection.Unread().Filled(static_cast<std::size_t>(got));
        const Clock::time_point arrived = Clock::now();
        pace.Received(static_cast<std::uint64_t>(got), arrived);
        slices.Tick(arrived);
    }
    RaiseEnd(kind, reader, status);

    if (check) {
        fetch.check.clear();
    } else {
        fetch.askedWith = fetch.sent;
        fetch.sent.clear();
    }
    connection.Served(check || fetch.ahead, reader.FinalHead().Persists());
    // Bytes beyond the answer answer no request unless more are owed.
    const bool stray = !connection.Unread().Empty() && Owed() == 0;
    const bool saidClose = reader.FinalHead().SaysClose();
    if (check) {
        if (fetch.expected.UntaggedNotModified(reader.FinalHead())) {
            habits.TagsUnusable(connection.Key());
            return Answer::Unconfirmed;
        }
        if (stray || !fetch.expected.PassedBy(reader.FinalHead(), checkBody)) {
            return Answer::Untrusted;
        }
        // Every answer held on the connection came before this one, each for its own request.
        // Their cookies take effect in order; a request that went before a cookie it would now
        // carry, and every one after it, goes again as one at a time would have sent it.
        bool stale = false;
        plan.ForEach([this, &stale](PlannedFetch& held) {
            if (!held.Held()) {
                return;
            }
            stale = stale || held.askedWith != Request(*held.address);
            if (!stale) {
                Trusted(held);
            }
        });
        habits.CheckPassed(connection.Key());
        if (stale) {
            // Requests on the wire behind it may be in the same case: all go again, in order.
            habits.CookieResend(connection.Key());
            Abandon();
            return Answer::Read;
        }
    } else {
        fetch.answered = true;
        fetch.head = reader.FinalHead();
        if (reader.GetVerdict() == Verdict::Fail) {
            fetch.failure = StatusFailure(reader.FinalHead());
        } else {
            reader.Finish();
        }
        if (alone) {
            Trusted(fetch);
            habits.AnsweredAlone(connection.Key());
        }
    }
    AfterAnswer(closed || stray || saidClose, saidClose, cookiesBefore);
    return Answer::Read;
}

bool SiteClient::Impl::DiedUnder(const AnswerReader& reader, bool reset, std::size_t owedBehind) {
    return !reader.Started() || (reset && owedBehind > 0);
}

void SiteClient::Impl::RaiseEnd(BodyKind kind, const AnswerReader& reader, ReadStatus status) {
    if (status == ReadStatus::Refused) {
        if (reader.GetVerdict() == Verdict::Fail) {
            throw StatusFailure(reader.FinalHead());
        }
        throw MaxBodySizeExceeded(kind == BodyKind::Picture, BodyLimit(kind));
    }
    if (status == ReadStatus::Broken) {
        RaiseFault(reader.Fault(), reader.FinalHead());
    }
}

void SiteClient::Impl::AfterAnswer(bool endsConnection, bool saidClose,
                                   std::uint64_t cookiesBefore) {
    if (endsConnection) {
        // The site ends the connection with the requests sent ahead unanswered.
        if (Owed() == 0) {
            connection.Forget();
        } else {
            // A body that runs until the close tells nothing of the site's keep-alive limit.
            Ended(nullptr, std::make_exception_ptr(ConnClosedGracefully()), saidClose);
        }
        return;
    }
    if (cookies.Generation() != cookiesBefore) {
        bool stale = false;
        plan.ForEachOnWire(
            [&](PlannedFetch& fetch) { stale = stale || fetch.sent != Request(*fetch.address); });
        if (stale) {
            // The requests sent ahead carry a Cookie line that is no longer theirs. A site that
            // changes its cookie with every few answers gets one request at a time.
            habits.CookieResend(connection.Key());
            Abandon();
            return;
        }
    }
    SendAhead();
}

SiteClient::SiteClient(Limits limits) : impl_(std::make_unique<Impl>(limits)) {}

SiteClient::~SiteClient() = default;

void SiteClient::PlanAhead(const QStringList& addresses, BodyKind kind) {
    DropPlan();
    impl_->plan.Set(addresses, kind, impl_->last);
}

void SiteClient::DropPlan() {
    Impl& d = *impl_;
    if (d.plan.AnyOnWire()) {
        // Their answers would reach no fetch: the connection goes with them.
        d.connection.Forget();
    }
    d.plan.Clear();
}

void SiteClient::SetWaitHook(std::function<void()> hook) {
    impl_->slices.SetHook(std::move(hook));
}

void SiteClient::Get(const QString& text, QByteArray& buffer, BodyKind kind) {
    Impl& d = *impl_;
    PlannedFetch* front = d.plan.At(0);
    const bool planned = front != nullptr && front->text == text && front->kind == kind;
    if (!planned) {
        DropPlan();
    } else {
        d.plan.Read(*front);
    }
    const auto done = qScopeGuard([&d, planned] {
        if (planned) {
            d.plan.PopFront(d.last);
        }
    });

    const Address address = ReadAddress(text, d.last);
    d.last = address;
    if (address.host.isEmpty()) {
        throw HostRequired();
    }
    // Another host or port closes the open connection first, an https address included.
    if (!d.connection.GoesTo(address)) {
        d.Abandon();
    }
    if (IsHttps(address)) {
        throw IOHandlerPropInvalid();
    }
    if (!CanBeLookedUp(address.host)) {
        throw SocketError::FromNumber(kHostNotFound);
    }

    PlannedFetch own;
    own.kind = kind;
    PlannedFetch& fetch = planned ? *front : own;
    fetch.address = address;
    d.unplanned = planned ? nullptr : &own;
    const auto forget = qScopeGuard([&d] { d.unplanned = nullptr; });
    d.Fetch(fetch, buffer);
}

} // namespace site
