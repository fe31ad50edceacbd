#include "site_client.h"

#include "address.h"
#include "chunk_decoder.h"
#include "cookie_store.h"
#include "site_errors.h"

#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <exception>
#include <map>
#include <optional>

namespace site {

namespace {

using Clock = std::chrono::steady_clock;

// The longest status, header or chunk-size line accepted, line end not counted.
constexpr std::size_t kMaxLineLength = 16384;
// An announced Content-Length grows the buffer once, up to this much; larger bodies grow as they
// come.
constexpr qsizetype kMaxPreallocation = 64 * 1024 * 1024;

constexpr const char* kAcceptHeader = "Accept: text/html, */*";
constexpr const char* kAcceptEncodingHeader = "Accept-Encoding: identity";
constexpr const char* kUserAgentHeader = "User-Agent: Mozilla/3.0 (compatible; Indy Library)";
constexpr const char* kCookie2Header = "Cookie2: $Version=\"1\"";

// Raised for failures that name no socket error of their own.
constexpr int kConnectionAborted = 10053;

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One head of an answer: its status line as received and the first value of each header.
struct Head {
    QByteArray statusLine;
    int code = -1;
    std::map<QByteArray, QByteArray> headers; // lower-case name -> trimmed value

    QByteArray Header(const char* lowerCaseName) const {
        const auto found = headers.find(lowerCaseName);
        return found == headers.end() ? QByteArray() : found->second;
    }
};

enum class Outcome { Body, NoBody, Fail };

int StatusCode(const QByteArray& statusLine) {
    const qsizetype space = statusLine.indexOf(' ');
    if (space < 0)
        return -1;
    qsizetype end = space + 1;
    while (end < statusLine.size() && statusLine[end] >= '0' && statusLine[end] <= '9')
        ++end;
    bool ok = false;
    const int code = statusLine.mid(space + 1, end - space - 1).toInt(&ok);
    return ok ? code : -1;
}

Outcome Judge(const Head& head) {
    const int code = head.code;
    const bool redirect =
        (code / 100 == 3 && code != 304) || (code != 201 && !head.Header("location").isEmpty());
    if (redirect)
        return Outcome::Fail;
    if (code / 100 == 2 && code != 204)
        return Outcome::Body;
    if (code == 204)
        return Outcome::NoBody;
    return Outcome::Fail;
}

bool SaysClose(const Head& head) {
    return head.Header("connection").toLower() == "close" ||
           head.Header("proxy-connection").toLower() == "close";
}

// Header bytes are 8-bit text; the message is UTF-8.
std::string MessageText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes).toStdString();
}

SocketError FromErrno(long osError, int fallback) {
    switch (osError) {
    case ECONNREFUSED:
        return SocketError::FromNumber(kConnectionRefused);
    case ETIMEDOUT:
        return SocketError::FromNumber(kConnectionTimedOut);
    case ECONNRESET:
    case EPIPE:
        return SocketError::FromNumber(kConnectionReset);
    case ENETDOWN:
        return SocketError::FromNumber(10050);
    case ENETUNREACH:
        return SocketError::FromNumber(10051);
    case ENETRESET:
        return SocketError::FromNumber(10052);
    case ECONNABORTED:
        return SocketError::FromNumber(10053);
    case EHOSTDOWN:
        return SocketError::FromNumber(10064);
    case EHOSTUNREACH:
        return SocketError::FromNumber(10065);
    case 0:
        return SocketError::FromNumber(fallback);
    default:
        return SocketError(static_cast<int>(osError),
                           std::string(std::strerror(static_cast<int>(osError))) + '.');
    }
}

bool IsNameCharacter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           c == u'-' || c == u'.' || c == u'_' || c == u'~';
}

// A host goes into the Host line and the connection address, so it must be a plain name or a
// bracketed IP literal: anything else (a "user@" part above all) would make libcurl connect
// elsewhere or send credentials. Such a host cannot be looked up anyway.
bool CanBeLookedUp(const QString& host) {
    if (host.isEmpty())
        return false;
    const bool literal = host.size() > 2 && host.front() == u'[' && host.back() == u']';
    const QStringView name = literal ? QStringView(host).sliced(1, host.size() - 2) : host;
    for (const QChar c : name)
        if (!IsNameCharacter(c) && !(literal && (c == u':' || c == u'%')))
            return false;
    return true;
}

} // namespace

struct SiteClient::Impl {
    explicit Impl(Timeouts limits);

    void LeaveConnectionUnlessFor(const Address& address);
    void Perform(const Address& address, QByteArray& buffer);
    void SetUpRequest(const Address& address);
    [[noreturn]] void RaiseTransportFailure(CURLcode code);

    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static int OnConnected(void* self, char*, char*, int, int);

    void TakeHeaderLine(QByteArray line);
    void EndOfHead();

    Timeouts timeouts;
    std::unique_ptr<CURL, CurlCleanup> curl;
    std::unique_ptr<curl_slist, SlistCleanup> requestHeaders;
    std::unique_ptr<curl_slist, SlistCleanup> statusAliases{curl_slist_append(nullptr, "")};
    char curlError[CURL_ERROR_SIZE] = {};
    std::optional<Address> last;
    // The open connection, if any, goes to this host and port and may serve the next fetch.
    QString connectionHost;
    int connectionPort = 0;
    bool reuseConnection = false;
    CookieStore cookies;

    // The fetch under way.
    struct Fetch {
        const Address* address = nullptr;
        QByteArray* buffer = nullptr;
        bool awaitingStatus = true;
        bool headDone = false;
        Head head;
        Outcome outcome = Outcome::Fail;
        std::optional<ChunkDecoder> chunks;
        std::exception_ptr failure; // raised by a callback that stopped the transfer
        bool connected = false;
        std::uint64_t received = 0;
        std::uint64_t receivedAtLastLook = 0;
        Clock::time_point lastActivity;
    } fetch;
};

SiteClient::Impl::Impl(Timeouts limits) : timeouts(limits), curl(curl_easy_init()) {
    if (!curl)
        throw SocketError::FromNumber(kConnectionAborted);
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curlError);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // Chunks are decoded here so that their size lines obey the same line limit as the head.
    curl_easy_setopt(h, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
    // An empty alias makes every first line a status line, so that an answer without a version
    // and code still reaches the header callback and fails with its own first line.
    curl_easy_setopt(h, CURLOPT_HTTP200ALIASES, statusAliases.get());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &Impl::OnConnected);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, this);
}

void SiteClient::Impl::SetUpRequest(const Address& address) {
    // Every header is ours, in our order; with Host and Accept given libcurl adds none of its own.
    const QByteArray host = "Host: " + HostHeaderValue(address);
    curl_slist* list = nullptr;
    const auto append = [&list](const char* line) {
        curl_slist* grown = curl_slist_append(list, line);
        if (!grown) {
            curl_slist_free_all(list);
            throw SocketError::FromNumber(kConnectionAborted);
        }
        list = grown;
    };
    append(host.constData());
    append(kAcceptHeader);
    append(kAcceptEncodingHeader);
    append(kUserAgentHeader);
    const QByteArray cookieValue = cookies.CookieHeaderValue(address.host, address.path);
    if (!cookieValue.isEmpty()) {
        append(QByteArray("Cookie: " + cookieValue).constData());
        append(kCookie2Header);
    }
    requestHeaders.reset(list);

    const bool loopbackName = address.host.compare(u"localhost", Qt::CaseInsensitive) == 0;
    const QByteArray url = "http://" +
                           (loopbackName ? QByteArray("127.0.0.1") : address.host.toLatin1()) +
                           ':' + QByteArray::number(address.port) + '/';
    const QByteArray target = RequestTarget(address);
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_REQUEST_TARGET, target.constData());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, requestHeaders.get());
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, reuseConnection ? 0L : 1L);
}

void SiteClient::Impl::LeaveConnectionUnlessFor(const Address& address) {
    if (address.host.compare(connectionHost, Qt::CaseInsensitive) != 0 ||
        address.port != connectionPort)
        reuseConnection = false;
}

void SiteClient::Impl::Perform(const Address& address, QByteArray& buffer) {
    if (!CanBeLookedUp(address.host))
        throw SocketError::FromNumber(kHostNotFound);
    SetUpRequest(address);
    fetch = Fetch{};
    fetch.address = &address;
    fetch.buffer = &buffer;
    curlError[0] = '\0';

    const CURLcode code = curl_easy_perform(curl.get());
    // A broken connection is closed by libcurl; an answer decides whether a whole one is kept.
    connectionHost = address.host;
    connectionPort = address.port;
    reuseConnection = !(fetch.headDone && SaysClose(fetch.head));

    if (fetch.failure)
        std::rethrow_exception(fetch.failure);
    const bool chunked = fetch.chunks.has_value();
    // An early close under Content-Length keeps what came; under chunking a chunk was awaited.
    const bool complete =
        code == CURLE_OK || (code == CURLE_PARTIAL_FILE && fetch.headDone && !chunked);
    if (!complete)
        RaiseTransportFailure(code);
    // libcurl takes a close inside the head for the end of the answer.
    if (!fetch.headDone)
        throw ConnClosedGracefully();
    if (fetch.outcome == Outcome::Fail)
        throw ProtocolError(MessageText(fetch.head.statusLine), fetch.head.code);
}

void SiteClient::Impl::RaiseTransportFailure(CURLcode code) {
    long osError = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_OS_ERRNO, &osError);
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_URL_MALFORMAT:
        throw SocketError::FromNumber(kHostNotFound);
    case CURLE_COULDNT_CONNECT:
        throw FromErrno(osError, kConnectionRefused);
    case CURLE_OPERATION_TIMEDOUT:
        throw SocketError::FromNumber(kConnectionTimedOut);
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        throw ConnClosedGracefully();
    case CURLE_OUT_OF_MEMORY:
        // libcurl refuses a head line beyond its own, larger limit before we see it.
        if (!fetch.headDone)
            throw ReadLnMaxLineLengthExceeded();
        throw FromErrno(osError, kConnectionAborted);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
        // libcurl refuses a malformed head (a header line without a colon or with a NUL, an
        // unusable Content-Length) after its status line, or a status line it cannot read (a
        // version but no number). A failing status already read still fails with its own line;
        // otherwise libcurl's text is all there is to show.
        if (!fetch.awaitingStatus && !fetch.head.statusLine.isEmpty() &&
            Judge(fetch.head) == Outcome::Fail)
            throw ProtocolError(MessageText(fetch.head.statusLine), fetch.head.code);
        throw ProtocolError(curlError, -1);
    case CURLE_RECV_ERROR:
        // Without an OS error, libcurl refused a head larger in all than its own limit (a close
        // shows as an empty reply or an ended transfer).
        if (osError == 0 && !fetch.headDone)
            throw ReadLnMaxLineLengthExceeded();
        throw FromErrno(osError, kConnectionAborted);
    case CURLE_SEND_ERROR:
        if (osError == 0 && !fetch.headDone)
            throw ConnClosedGracefully();
        throw FromErrno(osError, kConnectionAborted);
    default:
        throw FromErrno(osError, kConnectionAborted);
    }
}

size_t SiteClient::Impl::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto& impl = *static_cast<Impl*>(self);
    const size_t length = size * count;
    impl.fetch.received += length;
    try {
        impl.TakeHeaderLine(QByteArray(data, static_cast<qsizetype>(length)));
    } catch (...) {
        impl.fetch.failure = std::current_exception();
        return 0;
    }
    return impl.fetch.failure ? 0 : length;
}

void SiteClient::Impl::TakeHeaderLine(QByteArray line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    if (static_cast<std::size_t>(line.size()) > kMaxLineLength)
        throw ReadLnMaxLineLengthExceeded();
    if (fetch.headDone)
        return;
    if (fetch.awaitingStatus) {
        fetch.head = Head{};
        fetch.head.statusLine = line;
        fetch.head.code = StatusCode(line);
        fetch.awaitingStatus = false;
        return;
    }
    if (line.isEmpty()) {
        EndOfHead();
        return;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    fetch.head.headers.emplace(name, value);
    if (name == "set-cookie" || name == "set-cookie2")
        cookies.Take(value, name == "set-cookie2", fetch.address->host, fetch.address->path);
}

void SiteClient::Impl::EndOfHead() {
    const int code = fetch.head.code;
    if (code == 100) {
        fetch.awaitingStatus = true;
        return;
    }
    fetch.headDone = true;
    fetch.outcome = Judge(fetch.head);
    if (code / 100 == 1) {
        // An informational head other than 100 is a failing answer of its own; nothing follows
        // that could be read as its body.
        fetch.failure =
            std::make_exception_ptr(ProtocolError(MessageText(fetch.head.statusLine), code));
        return;
    }
    if (fetch.head.Header("transfer-encoding").toLower().contains("chunked"))
        fetch.chunks.emplace(kMaxLineLength);
    else if (fetch.outcome == Outcome::Body) {
        bool ok = false;
        const qint64 announced = fetch.head.Header("content-length").toLongLong(&ok);
        if (ok && announced > 0)
            fetch.buffer->reserve(fetch.buffer->size() +
                                  std::min<qint64>(announced, kMaxPreallocation));
    }
}

size_t SiteClient::Impl::OnBody(char* data, size_t size, size_t count, void* self) {
    auto& impl = *static_cast<Impl*>(self);
    auto& fetch = impl.fetch;
    const size_t length = size * count;
    fetch.received += length;
    QByteArray* sink = fetch.outcome == Outcome::Body ? fetch.buffer : nullptr;
    try {
        if (fetch.chunks)
            fetch.chunks->Feed(data, length, sink);
        else if (sink)
            sink->append(data, static_cast<qsizetype>(length));
    } catch (...) {
        fetch.failure = std::current_exception();
        return 0;
    }
    return length;
}

int SiteClient::Impl::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& impl = *static_cast<Impl*>(self);
    auto& fetch = impl.fetch;
    if (!fetch.connected)
        return 0;
    const auto now = Clock::now();
    if (fetch.received != fetch.receivedAtLastLook) {
        fetch.receivedAtLastLook = fetch.received;
        fetch.lastActivity = now;
        return 0;
    }
    if (now - fetch.lastActivity < impl.timeouts.read)
        return 0;
    fetch.failure = std::make_exception_ptr(SocketError::FromNumber(kConnectionTimedOut));
    return 1;
}

int SiteClient::Impl::OnConnected(void* self, char*, char*, int, int) {
    auto& fetch = static_cast<Impl*>(self)->fetch;
    fetch.connected = true;
    fetch.lastActivity = Clock::now();
    fetch.receivedAtLastLook = fetch.received;
    return CURL_PREREQFUNC_OK;
}

SiteClient::SiteClient(Timeouts timeouts) : impl_(std::make_unique<Impl>(timeouts)) {}

SiteClient::~SiteClient() = default;

void SiteClient::Get(const QString& text, QByteArray& buffer) {
    const Address address = ReadAddress(text, impl_->last);
    impl_->last = address;
    if (address.host.isEmpty())
        throw HostRequired();
    // Another host or port closes the open connection first, an https address included.
    impl_->LeaveConnectionUnlessFor(address);
    if (IsHttps(address))
        throw IOHandlerPropInvalid();
    impl_->Perform(address, buffer);
}

} // namespace site
