// The cookie store: the same Cookie lines as Qt's jar holding every cookie in one list, and the
// caps of 50 cookies per domain and 3,000 in all, the cookie stored longest ago going first.

#include "site/detail/cookie_store.h"

#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

QUrl RequestUrl(const QString& host, const QString& path) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

// One jar holding every cookie, as the store kept them before it had caps: the Cookie lines it
// builds are the ones the store must still build.
class OneJar : public QNetworkCookieJar {
public:
    void Take(const QByteArray& headerValue, bool setCookie2, const QString& host,
              const QString& path) {
        const QUrl url = RequestUrl(host, path);
        for (QNetworkCookie cookie : QNetworkCookie::parseCookies(headerValue)) {
            if (!setCookie2 && !cookie.domain().isEmpty() && !cookie.domain().startsWith(u'.')) {
                continue;
            }
            if (cookie.path().isEmpty()) {
                cookie.setPath(QStringLiteral("/"));
            }
            cookie.normalize(url);
            if (!validateCookie(cookie, url)) {
                continue;
            }
            QList<QNetworkCookie> kept;
            for (const QNetworkCookie& stored : allCookies()) {
                if (stored.name() != cookie.name() || stored.domain() != cookie.domain()) {
                    kept.append(stored);
                }
            }
            setAllCookies(kept);
            insertCookie(cookie);
        }
    }
    QByteArray CookieHeaderValue(const QString& host, const QString& path) const {
        QByteArray value;
        for (const QNetworkCookie& cookie : cookiesForUrl(RequestUrl(host, path))) {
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
};

struct Answer {
    const char* host;
    const char* path;
    const char* header;
    bool setCookie2 = false;
};

// Answers from several hosts of one site and its neighbours: domain and host cookies, nested and
// sibling paths, replacements on another path, deletions, expired and secure cookies, empty
// values, Set-Cookie2, and domains an answer may not set.
const std::vector<Answer> kAnswers = {
    {"shop.example.com", "/cat/index.php", "sid=1"},
    {"shop.example.com", "/cat/index.php", "wide=1; Domain=.example.com"},
    {"shop.example.com", "/cat/index.php", "deep=1; Path=/cat/images"},
    {"shop.example.com", "/cat/index.php", "sibling=1; Path=/catalogue"},
    {"shop.example.com", "/cat/index.php", "cat=1; Path=/cat"},
    {"shop.example.com", "/cat/index.php", "slash=1; Path=/cat/"},
    {"shop.example.com", "/cat/index.php", "empty="},
    {"shop.example.com", "/cat/index.php", "secure=1; Secure"},
    {"shop.example.com", "/cat/index.php", "old=1; Expires=Wed, 01 Jan 2020 00:00:00 GMT"},
    {"shop.example.com", "/cat/index.php", "tld=1; Domain=.com"},
    {"shop.example.com", "/cat/index.php", "other=1; Domain=.elsewhere.example"},
    {"shop.example.com", "/cat/index.php", "nodot=1; Domain=example.com"},
    {"shop.example.com", "/cat/index.php", "v2=z; Version=1; Path=/cat", true},
    {"example.com", "/", "root=1"},
    {"example.com", "/", "wide=2; Domain=.example.com; Path=/cat"},
    {"a.shop.example.com", "/cat/x", "inner=1; Domain=.shop.example.com"},
    {"shop.example.com", "/cat/images/1.jpg", "sid=2; Path=/cat/images"},
    {"shop.example.com", "/cat/index.php", "cat=; Max-Age=0; Path=/cat"},
    {"shop.example.com", "/cat/index.php", "late=1; Path=/cat"},
    {"shop.example.com", "/cat/index.php", "first=1"},
    {"127.0.0.1", "/cat/index.php", "ip=1"},
    {"127.0.0.1", "/cat/index.php", "ipwide=1; Domain=.0.0.1"},
    {"localhost", "/cat/index.php", "local=1"},
};

const std::vector<std::pair<const char*, const char*>> kRequests = {
    {"shop.example.com", "/cat/index.php"},
    {"shop.example.com", "/cat/images/7.jpg"},
    {"shop.example.com", "/catalogue/x"},
    {"shop.example.com", "/cat"},
    {"shop.example.com", "/"},
    {"SHOP.example.com", "/cat/images/"},
    {"example.com", "/cat/a"},
    {"www.example.com", "/cat/images/2.jpg"},
    {"a.shop.example.com", "/cat/images/1"},
    {"b.a.shop.example.com", "/cat/"},
    {"elsewhere.example", "/"},
    {"com", "/"},
    {"127.0.0.1", "/cat/images/1.jpg"},
    {"localhost", "/x"},
};

// After every answer, every request gets the Cookie line the one jar gives it.
TEST(CookieStoreTest, BuildsTheCookieLinesOfOneJarHoldingEveryCookie) {
    site::CookieStore store;
    OneJar jar;
    for (const Answer& answer : kAnswers) {
        const QString host = QString::fromLatin1(answer.host);
        const QString path = QString::fromLatin1(answer.path);
        store.Take(answer.header, answer.setCookie2, host, path);
        jar.Take(answer.header, answer.setCookie2, host, path);
        for (const auto& [requestHost, requestPath] : kRequests) {
            const QString h = QString::fromLatin1(requestHost);
            const QString p = QString::fromLatin1(requestPath);
            EXPECT_EQ(store.CookieHeaderValue(h, p).toStdString(),
                      jar.CookieHeaderValue(h, p).toStdString())
                << "after " << answer.header << ", to " << requestHost << requestPath;
        }
    }
    // Spot checks that the case shows what it is meant to: paths longest first, then the order
    // of storing; wide=1 replaced on another path; the deleted and the refused cookies absent.
    EXPECT_EQ(store
                  .CookieHeaderValue(QStringLiteral("shop.example.com"),
                                     QStringLiteral("/cat/images/7.jpg"))
                  .toStdString(),
              "deep=1; sid=2; slash=1; v2=z; wide=2; late=1; inner=1; first=1");
}

std::string Cookie(int index, const char* attributes = "") {
    return "c" + std::to_string(index) + "=" + std::to_string(index) + attributes;
}

std::string Pairs(int from, int to) {
    std::string pairs;
    for (int i = from; i < to; ++i) {
        pairs += (pairs.empty() ? "" : "; ") + Cookie(i);
    }
    return pairs;
}

struct CapCase {
    const char* name;
    // Sets cookies in the store.
    std::function<void(site::CookieStore&)> answers;
    std::size_t held;
    const char* host;
    std::string cookieLine;
};
void PrintTo(const CapCase& c, std::ostream* os) {
    *os << c.name;
}

void Set(site::CookieStore& store, const std::string& host, const std::string& header) {
    store.Take(QByteArray::fromStdString(header), false, QString::fromStdString(host),
               QStringLiteral("/"));
}

// Cookies c<from> to c<to - 1> set on `host`, one answer line each.
void SetRange(site::CookieStore& store, const std::string& host, int from, int to) {
    for (int i = from; i < to; ++i) {
        Set(store, host, Cookie(i));
    }
}

class CookieCapTest : public testing::TestWithParam<CapCase> {};

TEST_P(CookieCapTest, KeepsTheNewestWithinTheCaps) {
    const CapCase& c = GetParam();
    site::CookieStore store;
    c.answers(store);
    EXPECT_EQ(store.Size(), c.held);
    EXPECT_EQ(
        store.CookieHeaderValue(QString::fromLatin1(c.host), QStringLiteral("/")).toStdString(),
        c.cookieLine);
}

INSTANTIATE_TEST_SUITE_P(
    Caps, CookieCapTest,
    testing::Values(
        CapCase{"FiftyPerDomainTheOldestOut",
                [](site::CookieStore& s) { SetRange(s, "a.example", 0, 51); }, 50, "a.example",
                Pairs(1, 51)},
        // A host cookie and a domain cookie of one host are two domains, 50 each.
        CapCase{"HostAndDomainCookiesCappedApart",
                [](site::CookieStore& s) {
                    SetRange(s, "a.example", 0, 50);
                    for (int i = 50; i < 100; ++i) {
                        Set(s, "a.example", Cookie(i, "; Domain=.a.example"));
                    }
                },
                100, "a.example", Pairs(0, 100)},
        // 61 domains of 50: the oldest domain's cookies go, the others stay whole.
        CapCase{"ThreeThousandInAllTheOldestOut",
                [](site::CookieStore& s) {
                    for (int d = 0; d < 61; ++d) {
                        SetRange(s, "d" + std::to_string(d) + ".example", 0, 50);
                    }
                },
                3000, "d0.example", ""},
        CapCase{"ThreeThousandInAllTheNextDomainWhole",
                [](site::CookieStore& s) {
                    for (int d = 0; d < 61; ++d) {
                        SetRange(s, "d" + std::to_string(d) + ".example", 0, 50);
                    }
                },
                3000, "d1.example", Pairs(0, 50)},
        // A replaced cookie is stored anew: the count stays, and the next to go is another.
        CapCase{"ReplacementKeepsTheCount",
                [](site::CookieStore& s) {
                    SetRange(s, "a.example", 0, 50);
                    Set(s, "a.example", "c0=new");
                },
                50, "a.example", Pairs(1, 50) + "; c0=new"},
        CapCase{"ReplacementOnAnotherPathKeepsTheCount",
                [](site::CookieStore& s) {
                    SetRange(s, "a.example", 0, 50);
                    Set(s, "a.example", "c0=new; Path=/x");
                },
                50, "a.example", Pairs(1, 50)},
        CapCase{"ReplacedCookieIsNotTheOldest",
                [](site::CookieStore& s) {
                    SetRange(s, "a.example", 0, 50);
                    Set(s, "a.example", "c0=new");
                    SetRange(s, "a.example", 50, 51);
                },
                50, "a.example", Pairs(2, 50) + "; c0=new; " + Cookie(50)},
        CapCase{"DeletionMakesRoom",
                [](site::CookieStore& s) {
                    SetRange(s, "a.example", 0, 50);
                    Set(s, "a.example", "c10=; Max-Age=0");
                    SetRange(s, "a.example", 50, 51);
                },
                50, "a.example", Pairs(0, 10) + "; " + Pairs(11, 51)}),
    [](const testing::TestParamInfo<CapCase>& info) { return std::string(info.param.name); });

// One answer over the cap: the cookies that stay keep the order of the line.
TEST(CookieStoreTest, OneAnswerOverTheCapKeepsItsNewestFifty) {
    site::CookieStore store;
    std::string header;
    for (int i = 0; i < 80; ++i) {
        header += (header.empty() ? "" : "\n") + Cookie(i);
    }
    Set(store, "a.example", header);
    EXPECT_EQ(store.Size(), 50u);
    EXPECT_EQ(
        store.CookieHeaderValue(QStringLiteral("a.example"), QStringLiteral("/")).toStdString(),
        Pairs(30, 80));
}

} // namespace
