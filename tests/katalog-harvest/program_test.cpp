// katalog-harvest as a user or a timer runs it: a child process against a catalogue site on
// loopback, storing into real catalogue files, stopped by real signals, two at once on one file.

#include "harvest_process.h"
#include "odd_storage.h"
#include "scripted_peer.h"
#include "shop.h"
#include "temp_catalogue.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using namespace Qt::StringLiterals;

namespace {

using shop::Item;
using shop::Outcome;
using test_support::TempCatalogue;

std::vector<std::string> Records(std::initializer_list<std::vector<Item>> pages) {
    std::vector<std::string> records;
    for (const std::vector<Item>& page : pages) {
        for (const Item& item : page) {
            records.push_back(shop::StoredRecord(item));
        }
    }
    return records;
}

// The lines of a text, without empty ones.
QStringList Lines(const QString& text) {
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// A page's line with its time replaced by "T".
QString Untimed(const QString& line) {
    QString text = line;
    text.replace(QRegularExpression(QStringLiteral(" in \\d+\\.\\d s")), QStringLiteral(" in T s"));
    return text;
}

class KatalogHarvest : public testing::Test {
protected:
    // Harvests the given addresses into the test's catalogue, with the shop's site base.
    Outcome Harvest(const QStringList& addresses, const QStringList& options = {}) {
        return shop::RunHarvest(Arguments(addresses, options), catalogue.Dir());
    }
    QStringList Arguments(const QStringList& addresses, const QStringList& options = {}) const {
        return QStringList{QStringLiteral("--catalogue"), catalogue.Path(),
                           QStringLiteral("--site-base"), site.SiteBase()} +
               options + addresses;
    }
    QString WriteFile(const char* name, const QByteArray& bytes) const {
        const QString path = QDir(catalogue.Dir()).filePath(QString::fromUtf8(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    peer::ScriptedPeer server;
    shop::Shop site{server};
    TempCatalogue catalogue;
};

// Three pages, harvested in the order given, over one connection, the site's cookie carried from
// the first page to every later request; one line per page and a summary.
TEST_F(KatalogHarvest, HarvestsThePagesInOrderOverOneConnection) {
    const auto first = shop::MakeItems(0, 3);
    const auto second = shop::MakeItems(10, 2);
    const auto third = shop::MakeItems(20, 4);
    const QString a = site.AddPage(QStringLiteral("1"), first, {"Set-Cookie: shop=42"});
    const QString b = site.AddPage(QStringLiteral("2"), second);
    const QString c = site.AddPage(QStringLiteral("3_7"), third);

    const Outcome outcome = Harvest({a, b, c});
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    EXPECT_EQ(shop::StoredRecords(catalogue), Records({first, second, third}));

    std::vector<std::string> expected;
    for (const auto& [path, items] :
         {std::pair{QStringLiteral("1"), first}, {QStringLiteral("2"), second},
          {QStringLiteral("3_7"), third}}) {
        expected.push_back(shop::Shop::ListingTarget(path));
        for (const Item& item : items) {
            expected.push_back(shop::Shop::PictureTarget(item));
        }
    }
    EXPECT_EQ(shop::RequestTargets(server), expected);
    EXPECT_EQ(server.Connections(), 1);
    const std::vector<std::string> requests = server.Requests();
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].find("\r\nCookie: shop=42\r\n"), std::string::npos) << requests[i];
    }

    QStringList lines;
    for (const QString& line : Lines(outcome.err)) {
        lines.append(Untimed(line));
    }
    EXPECT_EQ(lines, (QStringList{u"1: 3 records (3 new codes, 0 prices changed) in T s"_s,
                                  u"2: 2 records (2 new codes, 0 prices changed) in T s"_s,
                                  u"3_7: 4 records (4 new codes, 0 prices changed) in T s"_s,
                                  u"katalog-harvest: 3 of 3 pages harvested, 9 records stored"_s}));
    EXPECT_TRUE(outcome.out.isEmpty());
}

// The addresses a list file names come after those of the command line, its comments and blank
// lines skipped; without any address the default listing page of the site base is harvested.
TEST_F(KatalogHarvest, TakesAddressesFromAListFileAfterThoseGiven) {
    const auto first = shop::MakeItems(0, 1);
    const auto second = shop::MakeItems(10, 2);
    const auto third = shop::MakeItems(20, 1);
    const QString a = site.AddPage(QStringLiteral("1"), first);
    const QString b = site.AddPage(QStringLiteral("2"), second);
    const QString c = site.AddPage(QStringLiteral("3"), third);
    const QString list = WriteFile(
        "listings", ("# daily\n\n  " + b.toUtf8() + "  \r\n   # " + a.toUtf8() + "\n" + c.toUtf8()));

    const Outcome outcome = Harvest({a}, {QStringLiteral("--addresses-from"), list});
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    EXPECT_EQ(shop::StoredRecords(catalogue), Records({first, second, third}));
}

TEST_F(KatalogHarvest, HarvestsTheDefaultListingPageOfTheSiteBase) {
    const auto items = shop::MakeItems(0, 2);
    site.AddPage(QStringLiteral("418209_463431"), items);
    const Outcome outcome = Harvest({});
    EXPECT_EQ(outcome.exit, 0) << outcome.err.toStdString();
    EXPECT_EQ(shop::StoredRecords(catalogue), Records({items}));
    EXPECT_EQ(Lines(outcome.err).size(), 1);
    EXPECT_TRUE(outcome.err.startsWith(u"418209_463431: 2 records (2 new codes"_s)) << outcome.err.toStdString();
}

// A page that fails between two good ones: its message is the one the window's error box shows,
// behind the page's address; the next page is harvested, and the status is 1. What the failing
// page left pending goes on as the harvest run has it: the next page's first record stores it.
struct FailingPage {
    const char* label;
    // Serves the middle page (or not) and gives its address and the records it leaves.
    std::function<QString(peer::ScriptedPeer&, shop::Shop&, std::vector<std::string>&)> serve;
    QString message;
};

void PrintTo(const FailingPage& c, std::ostream* out) {
    *out << c.label;
}

class FailingPageBetweenGoodOnes : public KatalogHarvest,
                                   public testing::WithParamInterface<FailingPage> {};

TEST_P(FailingPageBetweenGoodOnes, IsReportedAndTheNextPageHarvested) {
    const FailingPage& c = GetParam();
    const auto first = shop::MakeItems(0, 2);
    const auto third = shop::MakeItems(20, 2);
    const QString a = site.AddPage(QStringLiteral("1"), first);
    const QString z = site.AddPage(QStringLiteral("3"), third);
    std::vector<std::string> middle;
    const QString b = c.serve(server, site, middle);

    const Outcome outcome = Harvest({a, b, z});
    EXPECT_EQ(outcome.exit, 1) << outcome.err.toStdString();
    std::vector<std::string> expected = Records({first});
    expected.insert(expected.end(), middle.begin(), middle.end());
    const std::vector<std::string> last = Records({third});
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(shop::StoredRecords(catalogue), expected);

    const QStringList lines = Lines(outcome.err);
    ASSERT_EQ(lines.size(), 4 + c.message.count(u'\n')) << outcome.err.toStdString();
    EXPECT_TRUE(lines[0].startsWith(u"1: 2 records"_s));
    EXPECT_TRUE(outcome.err.contains(u'\n' + b + u": " + c.message + u'\n')) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(u"\n3: "_s)) << outcome.err.toStdString();
    EXPECT_TRUE(lines.back().startsWith(u"katalog-harvest: 2 of 3 pages harvested"_s));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailingPageBetweenGoodOnes,
    testing::Values(
        FailingPage{"ListingNotFound",
                    [](peer::ScriptedPeer&, shop::Shop& site, std::vector<std::string>&) {
                        return site.Address(QStringLiteral("404"));
                    },
                    u"HTTP/1.1 404 Not Found."_s},
        FailingPage{"ConnectionRefused",
                    [](peer::ScriptedPeer&, shop::Shop&, std::vector<std::string>&) {
                        // A port nobody listens on: the peer that had it is gone.
                        std::uint16_t port = 0;
                        {
                            peer::ScriptedPeer gone;
                            port = gone.Port();
                        }
                        return QStringLiteral("http://127.0.0.1:%1/cat/index.php?cPath=9")
                            .arg(port);
                    },
                    u"Socket Error # 10061\nConnection refused."_s},
        FailingPage{"PictureNotFound",
                    [](peer::ScriptedPeer& server, shop::Shop& site, std::vector<std::string>& left) {
                        auto items = shop::MakeItems(10, 3);
                        const QString address = site.AddPage(QStringLiteral("2"), items);
                        server.Route(shop::Shop::PictureTarget(items[1]),
                                       peer::Reply("HTTP/1.1 404 Not Found", {}, "gone"));
                        left = {shop::StoredRecord(items[0]), shop::CodeOnlyRecord(items[1])};
                        return address;
                    },
                    u"HTTP/1.1 404 Not Found."_s},
        FailingPage{"PriceNotANumber",
                    [](peer::ScriptedPeer&, shop::Shop& site, std::vector<std::string>& left) {
                        auto items = shop::MakeItems(10, 2);
                        items[1].price = QStringLiteral("12,50");
                        const QString address = site.AddPage(QStringLiteral("2"), items);
                        // The second is stored by the next page's first record, unpriced.
                        left = {shop::StoredRecord(items[0]), shop::UnpricedRecord(items[1])};
                        return address;
                    },
                    u"'12,50' is not a valid floating point value."_s}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
