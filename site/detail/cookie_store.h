#pragma once

// The client's in-memory cookie store: cookies taken from answers, sent back to matching requests.

#include <QByteArray>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QString>
#include <cstdint>

namespace site {

class CookieStore {
public:
    // One Set-Cookie or Set-Cookie2 header value of an answer to a request for `host` and `path`.
    void Take(const QByteArray& headerValue, bool setCookie2, const QString& host,
              const QString& path);

    // "name=value" pairs, joined by "; ", of the stored cookies that go to `host` and `path`
    // (value not empty, not secure, not expired); empty when none does.
    QByteArray CookieHeaderValue(const QString& host, const QString& path) const;

    // Moves on whenever a Take stores, replaces or removes a cookie.
    std::uint64_t Generation() const { return generation_; }

private:
    class Jar : public QNetworkCookieJar {
    public:
        // A stored cookie of the same domain and name is replaced, whatever its path.
        bool Store(const QNetworkCookie& cookie, const QUrl& url);
        bool Empty() const { return allCookies().isEmpty(); }
    };
    Jar jar_;
    std::uint64_t generation_ = 0;
};

} // namespace site
