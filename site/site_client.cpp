#include "site/site_client.h"

#include "site/detail/address.h"
#include "site/detail/answer_reader.h"
#include "site/detail/cookie_store.h"
#include "site/detail/fetch_plan.h"
#include "site/detail/transfer_pace.h"
#include "site/detail/transport.h"
#include "site/detail/wait_slices.h"
#include "site/site_errors.h"

#include <QScopeGuard>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace site {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes taken from the socket at a time: all that is ever read ahead of what an answer has taken.
constexpr std::size_t kReadSize = 64 * 1024;

constexpr const char* kAcceptHeader = "Accept: text/html, */*\r\n";
constexpr const char* kAcceptEncodingHeader = "Accept-Encoding: identity\r\n";
constexpr const char* kUserAgentHeader = "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
constexpr const char* kCookie2Header = "Cookie2: $Version=\"1\"\r\n";

// Header bytes are 8-bit text; the message is UTF-8.
std::string MessageText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes).toStdString();
}

ProtocolError StatusFailure(const Head& head) {
    return ProtocolError(MessageText(head.statusLine), head.code);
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

// The bytes read from the connection that no answer has taken yet: the start of the answers that
// follow the one just read, when requests went ahead.
class Inbox {
public:
    Inbox() : bytes_(kReadSize) {}
    bool Empty() const { return begin_ == end_; }
    const char* Data() const { return bytes_.data() + begin_; }
    std::size_t Size() const { return end_ - begin_; }
    void Consume(std::size_t count) { begin_ += count; }
    void Clear() { begin_ = end_ = 0; }
    // Room for one read; only while empty.
    char* Room() { return bytes_.data(); }
    std::size_t RoomSize() const { return bytes_.size(); }
    void Filled(std::size_t count) {
        begin_ = 0;
        end_ = count;
    }

private:
    std::vector<char> bytes_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

} // namespace

struct SiteClient::Impl {
    explicit Impl(Limits l) : limits(l), transport(slices) {}

    void Fetch(PlannedFetch& fetch, QByteArray& buffer);
    // Sends the fetch's request, on the open connection when it looks reusable, else on a new
    // one, with the planned requests that may go ahead of its answer.
    void SendFirst(PlannedFetch& fetch);
    // One answer read to its end; false when the fetch's request has to go again (the connection
    // died before any byte of its answer came, or the site showed it does not answer requests
    // sent ahead).
    // An answer with a failing status, read to its end, leaves `failure` set.
    bool Exchange(PlannedFetch& fetch, QByteArray& buffer, std::optional<ProtocolError>& failure);
    // After an answer: the connection ends, or carries on with more requests sent ahead.
    // `saidClose`: the answer's head said so.
    void AfterAnswer(bool endsConnection, bool saidClose, std::uint64_t cookiesBefore);

    QByteArray Request(const Address& address) const;
    void Connect(const Address& address);
    // Planned requests that may go ahead now, marked as sent; `onWire` counts the answers owed.
    QByteArray TakeAhead(std::size_t onWire);
    void SendAhead();
    bool MayGoAhead(PlannedFetch& fetch);
    bool AheadRefused() const;
    std::pair<QString, int> ConnectionKey() const;
    std::size_t OnWire(const PlannedFetch* current);

    // The connection is given up by the client: every request on the wire goes again later.
    void Abandon();
    // The connection ended by the site's doing with the answers of the requests on the wire
    // owed; `waiting` is the fetch whose answer was awaited (null between answers). Each request
    // goes again once; a fresh connection's first request fails with `error`. True when
    // `waiting` goes again. With `keepAliveLimit` the end tells how many answers the site gives
    // one connection.
    bool Ended(PlannedFetch* waiting, std::exception_ptr error, bool keepAliveLimit = true);
    void ForgetConnection();

    Limits limits;
    WaitSlices slices;
    Transport transport;
    std::optional<Address> last;
    CookieStore cookies;
    FetchPlan plan;
    // The fetch of a Get that was not planned.
    PlannedFetch* unplanned = nullptr;
    // Hosts (lower case) and ports that showed they do not answer requests sent ahead.
    std::set<std::pair<QString, int>> oneAtATime;
    // The fewest answers after which a host and port ended a connection with requests sent ahead
    // still owed: no more go ahead on one connection than it answers.
    std::map<std::pair<QString, int>, std::size_t> answersPerConnection;

    // The open connection, if any, goes to this host and port.
    QString connectionHost;
    int connectionPort = 0;
    std::size_t served = 0; // answers read to their end on it
    bool wentAhead = false; // requests went ahead on it
    int servedAhead = 0;    // of the answers, those asked ahead
    Inbox inbox;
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

void SiteClient::Impl::ForgetConnection() {
    transport.Close();
    inbox.Clear();
    served = 0;
    wentAhead = false;
    servedAhead = 0;
}

void SiteClient::Impl::Connect(const Address& address) {
    ForgetConnection();
    const bool loopbackName = address.host.compare(u"localhost", Qt::CaseInsensitive) == 0;
    transport.Open(loopbackName ? QByteArray("127.0.0.1") : address.host.toLatin1(), address.port,
                   limits.connect);
    connectionHost = address.host;
    connectionPort = address.port;
}

void SiteClient::Impl::Abandon() {
    ForgetConnection();
    if (unplanned) {
        unplanned->sent.clear();
    }
    plan.ForEachOnWire([](PlannedFetch& fetch) { fetch.sent.clear(); });
}

std::pair<QString, int> SiteClient::Impl::ConnectionKey() const {
    return {connectionHost.toLower(), connectionPort};
}

bool SiteClient::Impl::AheadRefused() const {
    return oneAtATime.contains(ConnectionKey());
}

bool SiteClient::Impl::Ended(PlannedFetch* waiting, std::exception_ptr error, bool keepAliveLimit) {
    // A connection that ends while an answer asked ahead is awaited, before any such answer came,
    // shows a site that drops requests sent ahead: the rest go one at a time, as ours to repeat.
    const bool refusesAhead = waiting && waiting->ahead && servedAhead == 0;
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
            // sent ahead, and this one goes alone.
            endsTooSoon = true;
        }
    };
    if (unplanned && unplanned->OnWire()) {
        settle(*unplanned);
    }
    plan.ForEachOnWire(settle);
    if (refusesAhead || endsTooSoon) {
        oneAtATime.insert(ConnectionKey());
    }
    if (keepAliveLimit && !refusesAhead && !deadOnReuse && served > 0) {
        auto [known, fresh] = answersPerConnection.emplace(ConnectionKey(), served);
        known->second = std::min(known->second, served);
    }
    ForgetConnection();
    return waiting && !waiting->lost;
}

std::size_t SiteClient::Impl::OnWire(const PlannedFetch* current) {
    std::size_t count = current && current->OnWire() ? 1 : 0;
    plan.ForEachOnWire([&](PlannedFetch& fetch) {
        if (&fetch != current) {
            ++count;
        }
    });
    return count;
}

bool SiteClient::Impl::MayGoAhead(PlannedFetch& fetch) {
    if (fetch.lost || !plan.Read(fetch)) {
        return false;
    }
    const Address& address = *fetch.address;
    return !IsHttps(address) && CanBeLookedUp(address.host) &&
           address.host.compare(connectionHost, Qt::CaseInsensitive) == 0 &&
           address.port == connectionPort;
}

QByteArray SiteClient::Impl::TakeAhead(std::size_t onWire) {
    QByteArray batch;
    // Only on a connection that has served an answer and stayed open, to a site that takes them.
    if (!transport.IsOpen() || served == 0 || AheadRefused()) {
        return batch;
    }
    const auto known = answersPerConnection.find(ConnectionKey());
    const std::size_t answers = known == answersPerConnection.end() ? SIZE_MAX : known->second;
    // Past the front: the fetch Get is asking for.
    for (std::size_t index = 1; onWire < limits.ahead && served + onWire < answers; ++index) {
        PlannedFetch* fetch = plan.At(index);
        if (fetch == nullptr) {
            break;
        }
        if (fetch->OnWire()) {
            continue;
        }
        if (!MayGoAhead(*fetch)) {
            break;
        }
        fetch->sent = Request(*fetch->address);
        fetch->ahead = true;
        fetch->reused = true;
        batch += fetch->sent;
        wentAhead = true;
        ++onWire;
    }
    return batch;
}

void SiteClient::Impl::SendAhead() {
    const QByteArray batch = TakeAhead(OnWire(nullptr));
    if (batch.isEmpty()) {
        return;
    }
    try {
        transport.Send(batch, Clock::now() + limits.read);
    } catch (const SocketError&) {
        Ended(nullptr, std::current_exception());
    }
}

void SiteClient::Impl::SendFirst(PlannedFetch& fetch) {
    for (;;) {
        const bool reused = transport.LooksReusable();
        if (!reused) {
            Connect(*fetch.address);
        }
        fetch.sent = Request(*fetch.address);
        fetch.ahead = false;
        fetch.reused = reused;
        const QByteArray batch = fetch.sent + TakeAhead(1);
        try {
            transport.Send(batch, Clock::now() + limits.read);
            return;
        } catch (const SocketError&) {
            if (!Ended(&fetch, std::current_exception())) {
                throw;
            }
        }
    }
}

void SiteClient::Impl::Fetch(PlannedFetch& fetch, QByteArray& buffer) {
    std::optional<ProtocolError> failure;
    try {
        for (;;) {
            if (fetch.lost) {
                std::rethrow_exception(fetch.lost);
            }
            if (!fetch.OnWire()) {
                SendFirst(fetch);
            } else if (fetch.sent != Request(*fetch.address)) {
                // It went with a Cookie line that is no longer the one it would carry now.
                Abandon();
                continue;
            }
            if (Exchange(fetch, buffer, failure)) {
                break;
            }
        }
    } catch (...) {
        Abandon();
        throw;
    }
    // A failing status read to its end leaves the connection as the answer's head says.
    if (failure) {
        throw *failure;
    }
}

bool SiteClient::Impl::Exchange(PlannedFetch& fetch, QByteArray& buffer,
                                std::optional<ProtocolError>& failure) {
    const Clock::time_point start = Clock::now();
    TransferPace pace(limits.read, limits.slowWindow, limits.slowMinimum, start);
    // An answer asked ahead that has not begun by then is taken as one that will never come.
    const Clock::time_point beginBy =
        fetch.ahead ? start + limits.aheadStart : Clock::time_point::max();
    const std::uint64_t cookiesBefore = cookies.Generation();
    const qsizetype bufferStart = buffer.size();
    const Address& address = *fetch.address;
    AnswerReader reader(buffer, fetch.kind == BodyKind::Picture ? limits.picture : limits.page,
                        [this, &address](const QByteArray& value, bool setCookie2) {
                            cookies.Take(value, setCookie2, address.host, address.path);
                        });
    const auto refusedAhead = [this] {
        oneAtATime.insert(ConnectionKey());
        Abandon();
        return false;
    };

    ReadStatus status = ReadStatus::NeedMore;
    bool closed = false;
    while (status == ReadStatus::NeedMore) {
        if (!inbox.Empty()) {
            const ReadStep step = reader.Feed(inbox.Data(), inbox.Size());
            inbox.Consume(step.used);
            status = step.status;
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (pace.Expired(now)) {
            throw SocketError::FromNumber(kConnectionTimedOut);
        }
        if (!reader.Started() && now >= beginBy) {
            return refusedAhead();
        }
        if (!transport.WaitReadable(reader.Started() ? pace.Deadline()
                                                     : std::min(pace.Deadline(), beginBy))) {
            continue;
        }
        std::ptrdiff_t got = 0;
        try {
            got = transport.Receive(inbox.Room(), inbox.RoomSize());
        } catch (const SocketError&) {
            // The one test of a connection that died under a request: no byte of its answer came.
            // Or bytes came, but requests went ahead after it: a site that closes a connection
            // with requests unread resets it, and the reset takes what had arrived with it.
            const bool ownReset = reader.Started() && OnWire(&fetch) > 0;
            if ((!reader.Started() || ownReset) && Ended(&fetch, std::current_exception())) {
                buffer.truncate(bufferStart);
                return false;
            }
            throw;
        }
        if (got < 0) {
            continue;
        }
        if (got == 0) {
            if (!reader.Started() &&
                Ended(&fetch, std::make_exception_ptr(ConnClosedGracefully()))) {
                return false;
            }
            closed = true;
            status = reader.Closed();
            break;
        }
        inbox.Filled(static_cast<std::size_t>(got));
        const Clock::time_point arrived = Clock::now();
        pace.Received(static_cast<std::uint64_t>(got), arrived);
        slices.Tick(arrived);
    }

    if (status == ReadStatus::Refused) {
        if (reader.GetVerdict() == Verdict::Fail) {
            throw StatusFailure(reader.FinalHead());
        }
        throw MaxBodySizeExceeded(fetch.kind == BodyKind::Picture,
                                  fetch.kind == BodyKind::Picture ? limits.picture : limits.page);
    }
    if (status == ReadStatus::Broken) {
        // What comes in place of an answer asked ahead shows a site that mixes up requests sent
        // ahead (or the answer before overran its length): the rest go one at a time.
        if (reader.Fault() == ReadFault::NotHttp && fetch.ahead) {
            return refusedAhead();
        }
        RaiseFault(reader.Fault(), reader.FinalHead());
    }

    fetch.sent.clear();
    ++served;
    if (fetch.ahead) {
        ++servedAhead;
    }
    // Bytes beyond the answer answer no request unless requests went ahead.
    const bool stray = !inbox.Empty() && OnWire(&fetch) == 0;
    const bool saidClose = reader.FinalHead().SaysClose();
    AfterAnswer(closed || stray || saidClose, saidClose, cookiesBefore);
    if (reader.GetVerdict() == Verdict::Fail) {
        failure = StatusFailure(reader.FinalHead());
    } else {
        reader.Finish();
    }
    return true;
}

void SiteClient::Impl::AfterAnswer(bool endsConnection, bool saidClose,
                                   std::uint64_t cookiesBefore) {
    if (endsConnection) {
        // The site ends the connection with the requests sent ahead unanswered.
        if (OnWire(nullptr) == 0) {
            ForgetConnection();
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
            // The requests sent ahead carry a Cookie line that is no longer theirs.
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
        d.ForgetConnection();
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
    if (address.host.compare(d.connectionHost, Qt::CaseInsensitive) != 0 ||
        address.port != d.connectionPort) {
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
