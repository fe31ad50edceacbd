/*
 * Keeps the cookies of answers in a Qt cookie jar and builds the Cookie value for later requests.
 * Take parses, filters and completes each cookie before storing it, and CookieHeaderValue asks the
 * jar with a URL built the same way. The generation moves with each cookie the jar accepts, which
 * shows that a value built earlier may be out of date.
 */
#include "site/detail/cookie_store.h"

#include <QList>
#include <QNetworkCookie>
#include <QUrl>

namespace site {

namespace {

QUrl RequestUrl(const QString& host, const QString& path) {
    QUrl url;
    // The scheme is fixed, so the jar holds back cookies marked secure for every request.
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

// A cookie whose name or value holds a control character could break the request's header block.
bool FitsOnHeaderLine(const QNetworkCookie& cookie) {
    for (const QByteArray& part : {cookie.name(), cookie.value()}) {
        for (const char c : part) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool CookieStore::Jar::Store(const QNetworkCookie& cookie, const QUrl& url) {
    // Comes first, so that a refused cookie does not push out the stored one.
    if (!validateCookie(cookie, url)) {
        return false;
    }
    QList<QNetworkCookie> kept;
    for (const QNetworkCookie& stored : allCookies()) {
        if (stored.name() != cookie.name() || stored.domain() != cookie.domain()) {
            kept.append(stored);
        }
    }
    setAllCookies(kept);
    // Qt does not keep a cookie that has already expired, so such a cookie only removes its
    // predecessor. That is a change too, hence true whatever this call returns.
    insertCookie(cookie);
    return true;
}

void CookieStore::Take(const QByteArray& headerValue, bool setCookie2, const QString& host,
                       const QString& path) {
    const QUrl url = RequestUrl(host, path);
    if (!url.isValid() || url.host().isEmpty()) {
        return;
    }
    for (QNetworkCookie cookie : QNetworkCookie::parseCookies(headerValue)) {
        // A Set-Cookie domain must begin with "."; Set-Cookie2 has no such rule.
        if (!setCookie2 && !cookie.domain().isEmpty() && !cookie.domain().startsWith(u'.')) {
            continue;
        }
        // Set before normalize, which would otherwise fill in the directory of the request's path
        // and narrow where the cookie is sent.
        if (cookie.path().isEmpty()) {
            cookie.setPath(QStringLiteral("/"));
        }
        if (!FitsOnHeaderLine(cookie)) {
            continue;
        }
        // Fills in a missing domain from the host and puts a dot before one that lacks it, so the
        // dot test above has to come earlier.
        cookie.normalize(url);
        if (jar_.Store(cookie, url)) {
            ++generation_;
        }
    }
}

QByteArray CookieStore::CookieHeaderValue(const QString& host, const QString& path) const {
    if (jar_.Empty()) {
        return {};
    }
    const QUrl url = RequestUrl(host, path);
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    QByteArray value;
    for (const QNetworkCookie& cookie : jar_.cookiesForUrl(url)) {
        if (cookie.value().isEmpty()) {
            continue;
        }
        if (!value.isEmpty()) {
            value += "; ";
        }
        value += cookie.name() + '=' + cookie.value();
    }
    return value;
}

} // namespace site
