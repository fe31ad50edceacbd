#pragma once

// The client's in-memory cookie store: cookies taken from answers, sent back to matching requests.
//
// At most 50 cookies per domain and 3,000 in all, as RFC 6265 section 6.1 allows; past either,
// the cookie stored longest ago goes first (a replaced cookie counts as stored anew). Storing one
// cookie and building one request's Cookie line cost the same however many are stored: the
// cookies are kept per domain, and a request looks at the domains its host can match only.

#include <QByteArray>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

class QUrl;

namespace site {

class CookieStore {
public:
    static constexpr std::size_t kPerDomain = 50;
    static constexpr std::size_t kInAll = 3000;

    CookieStore();
    ~CookieStore();
    CookieStore(const CookieStore&) = delete;
    CookieStore& operator=(const CookieStore&) = delete;

    // One Set-Cookie or Set-Cookie2 header value of an answer to a request for `host` and `path`.
    void Take(const QByteArray& headerValue, bool setCookie2, const QString& host,
              const QString& path);

    // "name=value" pairs, joined by "; ", of the stored cookies that go to `host` and `path`
    // (value not empty, not secure, not expired); empty when none does. Longer paths first, then
    // the cookie stored earlier.
    QByteArray CookieHeaderValue(const QString& host, const QString& path) const;

    // Moves on whenever a Take stores, replaces or removes a cookie.
    std::uint64_t Generation() const { return generation_; }

    // Cookies held, the expired ones not yet pushed out included.
    std::size_t Size() const { return byAge_.size(); }

private:
    // Qt's jar, for its rules: which cookies an answer may set, which stored ones go to a request
    // and in what order of paths. Each domain has its own, so that every scan stays short.
    class Jar : public QNetworkCookieJar {
    public:
        bool Accepts(const QNetworkCookie& cookie, const QUrl& url) const {
            return validateCookie(cookie, url);
        }
        // False when the cookie only deletes (it has expired).
        bool Insert(const QNetworkCookie& cookie) { return insertCookie(cookie); }
        void Remove(const QByteArray& name);
    };
    // A stored cookie in the order of storing: one per domain and name.
    struct Aged {
        QString domain;
        QByteArray name;
        std::uint64_t order;
    };
    using AgeList = std::list<Aged>;
    struct Domain {
        Jar jar;
        std::vector<AgeList::iterator> ages; // its cookies, oldest first
    };

    // A stored cookie of the same domain and name is replaced, whatever its path.
    bool Store(const QNetworkCookie& cookie, const QUrl& url);
    void Remove(AgeList::iterator aged);

    Jar rules_;
    AgeList byAge_; // oldest first
    std::unordered_map<QString, std::unique_ptr<Domain>> domains_;
    std::uint64_t nextOrder_ = 0;
    std::uint64_t generation_ = 0;
};

} // namespace site
