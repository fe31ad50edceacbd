#include "site/site_client.h"

#include "site/detail/address.h"
#include "site/detail/answer_reader.h"
#include "site/detail/body_sink.h"
#include "site/detail/cookie_store.h"
#include "site/detail/transfer_pace.h"
#include "site/detail/transport.h"
#include "site/detail/wait_slices.h"
#include "site/site_errors.h"

#include <optional>
#include <vector>

namespace site {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes taken from the socket at a time.
constexpr std::size_t kReadSize = 64 * 1024;

constexpr const char* kAcceptHeader = "Accept: text/html, */*\r\n";
constexpr const char* kAcceptEncodingHeader = "Accept-Encoding: identity\r\n";
constexpr const char* kUserAgentHeader = "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
constexpr const char* kCookie2Header = "Cookie2: $Version=\"1\"\r\n";

enum class Outcome { Body, NoBody, Fail };

Outcome Judge(const Head& head) {
    const int code = head.code;
    const bool redirect =
        (code / 100 == 3 && code != 304) || (code != 201 && !head.Header("location").isEmpty());
    if (redirect) {
        return Outcome::Fail;
    }
    if (code / 100 == 2 && code != 204) {
        return Outcome::Body;
    }
    if (code == 204) {
        return Outcome::NoBody;
    }
    return Outcome::Fail;
}

// Header bytes are 8-bit text; the message is UTF-8.
std::string MessageText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes).toStdString();
}

ProtocolError StatusFailure(const Head& head) {
    return ProtocolError(MessageText(head.statusLine), head.code);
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
    explicit Impl(Limits l) : limits(l), transport(slices), chunk(kReadSize) {}

    void LeaveConnectionUnlessFor(const Address& address);
    void Perform(const Address& address, QByteArray& buffer, BodyKind kind);
    QByteArray Request(const Address& address) const;
    void Connect(const Address& address);
    // One request and its answer; false when a reused connection turned out dead before any
    // byte of the answer came (the request may go once more on a fresh one).
    bool Exchange(const Address& address, const QByteArray& request, QByteArray& buffer,
                  BodyKind kind, bool reused);

    Limits limits;
    WaitSlices slices;
    Transport transport;
    std::optional<Address> last;
    // The open connection, if any, goes to this host and port.
    QString connectionHost;
    int connectionPort = 0;
    CookieStore cookies;
    std::vector<char> chunk;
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

void SiteClient::Impl::LeaveConnectionUnlessFor(const Address& address) {
    if (address.host.compare(connectionHost, Qt::CaseInsensitive) != 0 ||
        address.port != connectionPort) {
        transport.Close();
    }
}

void SiteClient::Impl::Connect(const Address& address) {
    const bool loopbackName = address.host.compare(u"localhost", Qt::CaseInsensitive) == 0;
    transport.Open(loopbackName ? QByteArray("127.0.0.1") : address.host.toLatin1(), address.port,
                   limits.connect);
    connectionHost = address.host;
    connectionPort = address.port;
}

void SiteClient::Impl::Perform(const Address& address, QByteArray& buffer, BodyKind kind) {
    if (!CanBeLookedUp(address.host)) {
        throw SocketError::FromNumber(kHostNotFound);
    }
    const QByteArray request = Request(address);
    const bool reused = transport.LooksReusable();
    if (!reused) {
        Connect(address);
    }
    if (Exchange(address, request, buffer, kind, reused)) {
        return;
    }
    Connect(address);
    Exchange(address, request, buffer, kind, false);
}

bool SiteClient::Impl::Exchange(const Address& address, const QByteArray& request,
                                QByteArray& buffer, BodyKind kind, bool reused) {
    TransferPace pace(limits.read, limits.slowWindow, limits.slowMinimum, Clock::now());
    AnswerReader reader([this, &address](const QByteArray& value, bool setCookie2) {
        cookies.Take(value, setCookie2, address.host, address.path);
    });
    const std::int64_t limit = kind == BodyKind::Picture ? limits.picture : limits.page;
    std::optional<BodySink> sink;
    Outcome outcome = Outcome::Fail;
    bool closed = false;
    bool leftover = false;
    try {
        try {
            transport.Send(request, Clock::now() + limits.read);
        } catch (const SocketError&) {
            if (!reused) {
                throw;
            }
            transport.Close();
            return false;
        }
        while (!(reader.HeadDone() && reader.BodyDone())) {
            if (pace.Expired(Clock::now())) {
                throw SocketError::FromNumber(kConnectionTimedOut);
            }
            if (!transport.WaitReadable(pace.Deadline())) {
                continue;
            }
            std::ptrdiff_t got = 0;
            try {
                got = transport.Receive(chunk.data(), chunk.size());
            } catch (const SocketError&) {
                if (!reused || reader.Started()) {
                    throw;
                }
                transport.Close();
                return false;
            }
            if (got < 0) {
                continue;
            }
            if (got == 0) {
                closed = true;
                break;
            }
            const Clock::time_point now = Clock::now();
            pace.Received(static_cast<std::uint64_t>(got), now);
            slices.Tick(now);
            const char* data = chunk.data();
            auto size = static_cast<std::size_t>(got);
            if (!reader.HeadDone()) {
                const std::size_t used = reader.FeedHead(data, size);
                data += used;
                size -= used;
                if (!reader.HeadDone()) {
                    continue;
                }
                // An informational head other than 100 fails of its own; what follows it
                // cannot be told apart from the next answer.
                if (reader.FinalHead().code / 100 == 1) {
                    throw StatusFailure(reader.FinalHead());
                }
                outcome = Judge(reader.FinalHead());
                sink.emplace(outcome == Outcome::Body ? &buffer : nullptr, limit);
                reader.BeginBody(*sink);
            }
            const std::size_t used = reader.FeedBody(data, size);
            if (reader.BodyRefused()) {
                if (outcome == Outcome::Fail) {
                    throw StatusFailure(reader.FinalHead());
                }
                throw MaxBodySizeExceeded(kind == BodyKind::Picture, limit);
            }
            if (reader.BodyBroken()) {
                throw SocketError::FromNumber(kConnectionAborted);
            }
            leftover = used < size;
        }
        if (closed) {
            if (reused && !reader.Started()) {
                transport.Close();
                return false;
            }
            if (!reader.HeadDone() || !(reader.BodyDone() || reader.EndsAtClose())) {
                throw ConnClosedGracefully();
            }
        }
    } catch (...) {
        transport.Close();
        throw;
    }
    // Bytes beyond the answer belong to no request: such a connection cannot serve the next.
    if (closed || leftover || reader.FinalHead().SaysClose()) {
        transport.Close();
    }
    if (outcome == Outcome::Fail) {
        throw StatusFailure(reader.FinalHead());
    }
    sink->Finish();
    return true;
}

SiteClient::SiteClient(Limits limits) : impl_(std::make_unique<Impl>(limits)) {}

SiteClient::~SiteClient() = default;

void SiteClient::PlanAhead(const QStringList& addresses, BodyKind kind) {
    // Requests go one at a time for now.
    (void)addresses;
    (void)kind;
}

void SiteClient::DropPlan() {}

void SiteClient::SetWaitHook(std::function<void()> hook) {
    impl_->slices.SetHook(std::move(hook));
}

void SiteClient::Get(const QString& text, QByteArray& buffer, BodyKind kind) {
    const Address address = ReadAddress(text, impl_->last);
    impl_->last = address;
    if (address.host.isEmpty()) {
        throw HostRequired();
    }
    // Another host or port closes the open connection first, an https address included.
    impl_->LeaveConnectionUnlessFor(address);
    if (IsHttps(address)) {
        throw IOHandlerPropInvalid();
    }
    impl_->Perform(address, buffer, kind);
}

} // namespace site
