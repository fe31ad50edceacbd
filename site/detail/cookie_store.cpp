#include "site/detail/cookie_store.h"

#include <QList>
#include <QNetworkCookie>
#include <QUrl>
#include <algorithm>

namespace site {

namespace {

QUrl RequestUrl(const QString& host, const QString& path) {
    QUrl url;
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

// The domain fields a cookie for `host` may carry (Qt's domain match): the host itself, the host
// behind a full stop, and each ending of the host that begins with a full stop.
std::vector<QString> MatchingDomains(const QString& host) {
    std::vector<QString> domains{host, u'.' + host};
    for (qsizetype at = host.indexOf(u'.', 1); at >= 0; at = host.indexOf(u'.', at + 1)) {
        domains.push_back(host.mid(at));
    }
    return domains;
}

} // namespace

void CookieStore::Jar::Remove(const QByteArray& name) {
    QList<QNetworkCookie> kept = allCookies();
    kept.removeIf([&name](const QNetworkCookie& stored) { return stored.name() == name; });
    setAllCookies(kept);
}

CookieStore::CookieStore() = default;

CookieStore::~CookieStore() = default;

void CookieStore::Remove(AgeList::iterator aged) {
    const auto found = domains_.find(aged->domain);
    Domain& domain = *found->second;
    domain.jar.Remove(aged->name);
    domain.ages.erase(std::find(domain.ages.begin(), domain.ages.end(), aged));
    if (domain.ages.empty()) {
        domains_.erase(found);
    }
    byAge_.erase(aged);
}

bool CookieStore::Store(const QNetworkCookie& cookie, const QUrl& url) {
    if (!rules_.Accepts(cookie, url)) {
        return false;
    }
    if (const auto found = domains_.find(cookie.domain()); found != domains_.end()) {
        const auto& ages = found->second->ages;
        const auto same = std::find_if(ages.begin(), ages.end(), [&cookie](AgeList::iterator aged) {
            return aged->name == cookie.name();
        });
        if (same != ages.end()) {
            Remove(*same);
        }
    }
    auto [found, fresh] = domains_.try_emplace(cookie.domain());
    if (fresh) {
        found->second = std::make_unique<Domain>();
    }
    Domain& domain = *found->second;
    if (!domain.jar.Insert(cookie)) {
        if (domain.ages.empty()) {
            domains_.erase(found);
        }
        return true;
    }
    byAge_.push_back({cookie.domain(), cookie.name(), nextOrder_++});
    domain.ages.push_back(std::prev(byAge_.end()));
    if (domain.ages.size() > kPerDomain) {
        Remove(domain.ages.front());
    }
    if (byAge_.size() > kInAll) {
        Remove(byAge_.begin());
    }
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
        if (cookie.path().isEmpty()) {
            cookie.setPath(QStringLiteral("/"));
        }
        if (!FitsOnHeaderLine(cookie)) {
            continue;
        }
        cookie.normalize(url);
        if (Store(cookie, url)) {
            ++generation_;
        }
    }
}

QByteArray CookieStore::CookieHeaderValue(const QString& host, const QString& path) const {
    if (byAge_.empty()) {
        return {};
    }
    const QUrl url = RequestUrl(host, path);
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    struct Match {
        qsizetype pathSize;
        std::uint64_t order;
        QNetworkCookie cookie;
    };
    std::vector<Match> matches;
    for (const QString& name : MatchingDomains(url.host())) {
        const auto found = domains_.find(name);
        if (found == domains_.end()) {
            continue;
        }
        const Domain& domain = *found->second;
        for (const QNetworkCookie& cookie : domain.jar.cookiesForUrl(url)) {
            const auto aged =
                std::find_if(domain.ages.begin(), domain.ages.end(),
                             [&cookie](AgeList::iterator a) { return a->name == cookie.name(); });
            matches.push_back({cookie.path().size(), (*aged)->order, cookie});
        }
    }
    // The order of Qt's jar holding every cookie in the order stored: longer paths first, then
    // the cookie stored earlier.
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return a.pathSize != b.pathSize ? a.pathSize > b.pathSize : a.order < b.order;
    });
    QByteArray value;
    for (const Match& match : matches) {
        if (match.cookie.value().isEmpty()) {
            continue;
        }
        if (!value.isEmpty()) {
            value += "; ";
        }
        value += match.cookie.name() + '=' + match.cookie.value();
    }
    return value;
}

} // namespace site
