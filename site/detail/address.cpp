/*
 * Splits a written address into scheme, host, port, path and query, and turns these into the parts
 * of an HTTP request. ReadAddress fills what a relative address lacks from the last one, so the
 * first address must be absolute. RequestTarget then escapes path and query for the request line,
 * while HostHeaderValue and IsHttps read the other fields. A port out of range, or a scheme with
 * neither a written nor a known port, ends in an exception.
 */
#include "site/detail/address.h"

#include "site/site_errors.h"

#include <QStringList>

namespace site {

namespace {

constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;

QString DirectoryOf(const QString& path) {
    return path.left(path.lastIndexOf(u'/') + 1);
}

// Resolves "." and ".." segments of a merged relative path.
QString RemoveDotSegments(const QString& path) {
    const QStringList segments = path.split(u'/');
    QStringList kept;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& segment = segments[i];
        const bool last = i + 1 == segments.size();
        if (segment == u".") {
            if (last) {
                kept.append(QString());
            }
        } else if (segment == u"..") {
            // The first entry is the empty text before the leading slash and stays, so .. cannot
            // climb above the root: /a/../../b becomes /b.
            if (kept.size() > 1) {
                kept.removeLast();
            }
            // A path ending in .. names a directory; the empty entry keeps its final slash, so
            // /a/b/.. becomes /a/.
            if (last) {
                kept.append(QString());
            }
        } else {
            kept.append(segment);
        }
    }
    QString joined = kept.join(u'/');
    if (!joined.startsWith(u'/')) {
        joined.prepend(u'/');
    }
    return joined;
}

void SplitQuery(const QString& rest, QString& path, QString& query) {
    const qsizetype question = rest.indexOf(u'?');
    path = question < 0 ? rest : rest.left(question);
    query = question < 0 ? QString() : rest.mid(question + 1);
}

std::optional<int> DefaultPort(const QString& scheme) {
    if (scheme.compare(u"http", Qt::CaseInsensitive) == 0) {
        return kHttpPort;
    }
    if (scheme.compare(u"https", Qt::CaseInsensitive) == 0) {
        return kHttpsPort;
    }
    return std::nullopt;
}

int ReadPort(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok, 10);
    // toInt takes a leading plus, so signs are refused apart from the range: +80 is an error, not
    // 80.
    if (!ok || port < 1 || port > 65535 || text.startsWith(u'+') || text.startsWith(u'-')) {
        throw SocketError::FromNumber(kAddressNotAvailable);
    }
    return port;
}

} // namespace

Address ReadAddress(const QString& text, const std::optional<Address>& last) {
    QString written = text;
    written.replace(u'\\', u'/');
    const qsizetype hash = written.indexOf(u'#');
    if (hash >= 0) {
        written.truncate(hash);
    }

    Address address;
    const qsizetype schemeEnd = written.indexOf(u"://");
    if (schemeEnd < 0) {
        if (!last) {
            throw UnknownProtocol();
        }
        address.scheme = last->scheme;
        address.host = last->host;
        address.port = last->port;
        QString path;
        SplitQuery(written, path, address.query);
        // ?page=2 keeps the last path and replaces its query; an empty text keeps the path and
        // drops the query.
        if (path.isEmpty()) {
            address.path = last->path;
        } else if (path.startsWith(u'/')) {
            address.path = path;
        } else {
            address.path = RemoveDotSegments(DirectoryOf(last->path) + path);
        }
        return address;
    }

    address.scheme = written.left(schemeEnd);
    const QString rest = written.mid(schemeEnd + 3);
    qsizetype authorityEnd = rest.indexOf(u'/');
    const qsizetype question = rest.indexOf(u'?');
    // A slash after the question mark belongs to the query: in host?u=/a the authority is host.
    if (authorityEnd < 0 || (question >= 0 && question < authorityEnd)) {
        authorityEnd = question;
    }
    const QString authority = authorityEnd < 0 ? rest : rest.left(authorityEnd);
    const QString afterAuthority = authorityEnd < 0 ? QString() : rest.mid(authorityEnd);

    // The port follows the last ":" that is not inside an IPv6 literal.
    const qsizetype colon = authority.lastIndexOf(u':');
    // [::1]:8080 has no ] after its last colon, so the port is 8080; in [::1] the ] follows, and
    // the whole text is the host, brackets kept.
    const bool colonInLiteral = colon >= 0 && authority.indexOf(u']', colon) >= 0;
    QString portText;
    if (colon >= 0 && !colonInLiteral) {
        address.host = authority.left(colon);
        portText = authority.mid(colon + 1);
    } else {
        address.host = authority;
    }

    QString path;
    SplitQuery(afterAuthority, path, address.query);
    address.path = path.isEmpty() ? QStringLiteral("/") : path;
    if (!path.isEmpty() && !path.startsWith(u'/')) {
        address.path.prepend(u'/');
    }

    // A colon with nothing after it takes the scheme's port, as no colon would. A written port
    // skips the look at the scheme.
    if (!portText.isEmpty()) {
        address.port = ReadPort(portText);
    } else if (const auto port = DefaultPort(address.scheme)) {
        address.port = *port;
    } else {
        throw UnknownProtocol();
    }

    if (address.host.isEmpty() && last) {
        address.host = last->host;
    }
    return address;
}

QByteArray RequestTarget(const Address& address) {
    QString target = address.path;
    if (!address.query.isEmpty()) {
        target += u'?' + address.query;
    }
    const QByteArray utf8 = target.toUtf8();
    QByteArray wire;
    wire.reserve(utf8.size());
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // The bytes are those of UTF-8, so ä becomes %C3%A4. A percent sign passes unchanged,
        // which keeps escapes already in the address from being escaped twice.
        if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == '<' || c == '>') {
            wire += '%';
            wire += kHex[byte >> 4];
            wire += kHex[byte & 0x0F];
        } else {
            wire += c;
        }
    }
    return wire;
}

QByteArray HostHeaderValue(const Address& address) {
    QByteArray value = address.host.toLatin1();
    if (address.port != kHttpPort) {
        value += ':' + QByteArray::number(address.port);
    }
    return value;
}

bool IsHttps(const Address& address) {
    return address.scheme.compare(u"https", Qt::CaseInsensitive) == 0;
}

} // namespace site
