/*
 * Turns written addresses into request targets, hosts and Host header values, and compares them
 * with expected ones. Two tables feed the parameterized tests, and a plain test at the end covers
 * text that must throw. A row may name an earlier address, which is read first and handed to the
 * second reading, so relative text has something to resolve against.
 */
#include "site/detail/address.h"
#include "site/site_errors.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* last; // read first, when not null
    const char* text;
    // The path and query together in encoded form, as RequestTarget builds them from the address.
    const char* target;
    const char* host;
    int port;
};

class ReadAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(ReadAddressTest, GivesTargetHostAndPort) {
    const auto& c = GetParam();
    std::optional<site::Address> last;
    if (c.last) {
        // The earlier address is read with none before it, so it must carry its own scheme or this
        // call throws.
        last = site::ReadAddress(QString::fromUtf8(c.last), std::nullopt);
    }
    const auto address = site::ReadAddress(QString::fromUtf8(c.text), last);
    EXPECT_EQ(site::RequestTarget(address), QByteArray(c.target));
    EXPECT_EQ(address.host, QString::fromUtf8(c.host));
    EXPECT_EQ(address.port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ReadAddressTest,
    testing::Values(
        AddressCase{nullptr, "http://localhost:8080/cat/index.php?cPath=418209_463431",
                    "/cat/index.php?cPath=418209_463431", "localhost", 8080},
        AddressCase{nullptr, "http://shop.example/cat/index.php?cPath=418209_463431",
                    "/cat/index.php?cPath=418209_463431", "shop.example", 80},
        AddressCase{nullptr, "HTTPS://shop.example/", "/", "shop.example", 443},
        AddressCase{nullptr, "http:\\\\shop.example\\cat\\a b.jpg", "/cat/a%20b.jpg",
                    "shop.example", 80},
        AddressCase{nullptr, "http://h/p?a=1?b=2#frag?c", "/p?a=1?b=2", "h", 80},
        AddressCase{nullptr, "http://h?x=1", "/?x=1", "h", 80},
        AddressCase{nullptr, "http://h/p?", "/p", "h", 80},
        AddressCase{nullptr, "http://[::1]:81/p", "/p", "[::1]", 81},
        AddressCase{nullptr, "http://h/a/../b", "/a/../b", "h", 80},
        AddressCase{"http://h:81/cat/index.php?x", "img/1.jpg", "/cat/img/1.jpg", "h", 81},
        AddressCase{"http://h:81/cat/index.php?x", "../up.jpg?v=2", "/up.jpg?v=2", "h", 81},
        AddressCase{"http://h:81/cat/index.php?x", "/abs.jpg", "/abs.jpg", "h", 81},
        AddressCase{"http://h:81/cat/index.php?x", "?page=2", "/cat/index.php?page=2", "h", 81},
        AddressCase{"http://h:81/cat/", "http:///other", "/other", "h", 80},
        AddressCase{nullptr, "http:///other", "/other", "", 80},
        // Control and non-ASCII characters cannot end the request line or add header lines.
        AddressCase{nullptr, "http://h/a\r\nX-Injected: 1\r\n\r\n.jpg",
                    "/a%0D%0AX-Injected:%201%0D%0A%0D%0A.jpg", "h", 80},
        AddressCase{nullptr, "http://h/\xd0\xa4\x7f\t.jpg", "/%D0%A4%7F%09.jpg", "h", 80},
        // What strict servers refuse raw in a request target is encoded; the rest goes as written.
        AddressCase{nullptr, "http://h/a b.jpg ", "/a%20b.jpg%20", "h", 80},
        AddressCase{nullptr, "http://h/q?t=\"<b>\"", "/q?t=%22%3Cb%3E%22", "h", 80},
        AddressCase{nullptr, "http://h/%41{|}^`'[]!$&()*+,;=:@~", "/%41{|}^`'[]!$&()*+,;=:@~", "h",
                    80}));

struct HostCase {
    const char* text;
    const char* hostHeader;
};

class HostHeaderTest : public testing::TestWithParam<HostCase> {};

// The port is compared as a number, so ":080" is left out like ":80". Only 80 is dropped: https
// without a port gives "shop.example:443".
TEST_P(HostHeaderTest, CarriesThePortUnlessItIs80) {
    const auto address = site::ReadAddress(QString::fromUtf8(GetParam().text), std::nullopt);
    EXPECT_EQ(site::HostHeaderValue(address), QByteArray(GetParam().hostHeader));
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostHeaderTest,
                         testing::Values(HostCase{"http://shop.example/x", "shop.example"},
                                         HostCase{"http://shop.example:80/x", "shop.example"},
                                         HostCase{"http://shop.example:080/x", "shop.example"},
                                         HostCase{"http://Shop.Example:8080/", "Shop.Example:8080"},
                                         HostCase{"https://shop.example/", "shop.example:443"}));

// A relative address needs an earlier one, and ftp fails in the same way as no scheme at all.
// 99999 is above 65535, the highest port, and fails as a socket error instead.
TEST(ReadAddress, FailsWithoutSchemeOrPort) {
    EXPECT_THROW(site::ReadAddress(QStringLiteral("cat/index.php"), std::nullopt),
                 site::UnknownProtocol);
    EXPECT_THROW(site::ReadAddress(QStringLiteral("ftp://h/file"), std::nullopt),
                 site::UnknownProtocol);
    EXPECT_THROW(site::ReadAddress(QStringLiteral("http://h:99999/"), std::nullopt),
                 site::SocketError);
}

} // namespace
