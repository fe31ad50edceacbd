#include "harvest/harvest_run.h"
#include "harvest/listing_state.h"
#include "harvest/site_base.h"
#include "harvest_state.h"
#include "listing_page.h"
#include "scripted_peer.h"
#include "site/site_client.h"
#include "store/connection.h"
#include "store/table.h"
#include "temp_catalogue.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using namespace listing_page;

// What the window's boxes would show after the run, and how often the alert sounded.
struct RecordingEchoes : harvest::HarvestEchoes {
    std::optional<QString> edit1, memo1, edit2, edit3, memo2, edit4;
    int alerts = 0;

    void ShowRowTag(const QString& tag) override { edit1 = tag; }
    void ShowPageRest(const QString& page, qsizetype from) override { memo1 = page.sliced(from); }
    void ShowCode(const QString& code) override { edit2 = code; }
    void ShowPictureAddress(const QString& address) override { edit3 = address; }
    void ShowName(const QString& name) override { memo2 = name; }
    void ShowPrice(const QString& price) override { edit4 = price; }
    void Alert() override { ++alerts; }
};

QByteArray PictureBytes(const QString& code, const QString& ext) {
    return (ext == u"gif"_s ? QByteArray("GIF89a") : QByteArray("\xFF\xD8\xFF\xE0")) +
           code.toLatin1();
}

struct Record {
    QVariant code, foto, ext, name, cost;
    bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Record& r) {
    return os << "{" << r.code.toString().toStdString() << ", "
              << r.foto.toByteArray().toHex().toStdString() << ", "
              << r.ext.toString().toStdString() << ", " << r.name.toString().toStdString() << ", "
              << r.cost.toString().toStdString() << "}";
}

Record Stored(const QString& code, const QString& ext, const QString& name,
              std::optional<double> cost) {
    return {code, PictureBytes(code, ext), ext, name, cost ? QVariant(*cost) : QVariant()};
}

const Product kKettle{u"418201"_s, u"images/kettle"_s, u"jpg"_s, u"Чайник"_s, u"1&nbsp;250"_s};
const Product kMixer{u"418202"_s, u"images/mixer"_s, u"gif"_s, u"\n  Миксер  \n"_s, u"990"_s};
const Product kIron{u"418203"_s, u"images/iron"_s, u"jpg"_s, u"Утюг&nbsp;паровой"_s,
                    u"2&nbsp;100"_s};

class HarvestRun : public testing::Test {
protected:
    void SetUp() override { table.SetActive(true); }

    QString ListingAddress() const {
        return harvest::SiteBase() + u"index.php?cPath=418209_463431"_s;
    }

    void ServePage(const QByteArray& body) {
        peer.Route("/cat/index.php?cPath=418209_463431",
                   peer::Reply("HTTP/1.1 200 OK", {}, body.toStdString()));
    }
    void ServePictures(const std::vector<Product>& products) {
        for (const Product& p : products) {
            ServePicture(p);
        }
    }
    void ServePicture(const Product& p) {
        peer.Route(QString(u"/cat/"_s % p.picture % u"."_s % p.ext).toStdString(),
                   peer::Reply("HTTP/1.1 200 OK", {}, PictureBytes(p.code, p.ext).toStdString()));
    }

    void Run(QChar decimalSeparator = u'.') {
        harvest::RunHarvest(ListingAddress(), client, table, echoes, decimalSeparator);
    }
    // The run's error message; empty when it ended normally.
    QString RunFailing(QChar decimalSeparator = u'.') {
        try {
            Run(decimalSeparator);
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        return {};
    }

    std::vector<Record> Records() const {
        std::vector<Record> records;
        for (const auto& row : catalogue.Rows(
                 u"SELECT CODE, foto, ext, name_tovara, cost FROM katalog ORDER BY id"_s)) {
            records.push_back({row[0], row[1], row[2], row[3], row[4]});
        }
        return records;
    }

    test_support::TempCatalogue catalogue;
    peer::ScriptedPeer peer;
    test_support::HarvestState harvestState{test_support::LoopbackSiteBase(peer.Port())};
    store::Connection connection{catalogue.Path()};
    store::Table table{connection};
    site::SiteClient client;
    RecordingEchoes echoes;
};

TEST_F(HarvestRun, StoresEveryRowWithItsPictureAndEchoesTheLastRow) {
    const QString page = Page({kKettle, kMixer, kIron});
    ServePage(Ansi(page));
    ServePictures({kKettle, kMixer, kIron});

    EXPECT_EQ(RunFailing(), QString());

    const std::vector<Record> expected = {
        Stored(u"418201"_s, u"jpg"_s, u"Чайник"_s, 1250),
        Stored(u"418202"_s, u"gif"_s, u"\r\n  Миксер  \r\n"_s, 990),
        Stored(u"418203"_s, u"jpg"_s, u"Утюгпаровой"_s, 2100),
    };
    EXPECT_EQ(Records(), expected);
    EXPECT_EQ(echoes.alerts, 3);
    EXPECT_EQ(echoes.edit1, u"<tr class=\"productListing-odd\">"_s);
    EXPECT_EQ(echoes.edit2, u"418203"_s);
    EXPECT_EQ(echoes.edit3, harvest::SiteBase() + u"images/iron.jpg"_s);
    EXPECT_EQ(echoes.memo2, u"Утюгпаровой"_s);
    EXPECT_EQ(echoes.edit4, u"2100"_s);
    // The page rest as the last row found it: from its row start tag to the page's end.
    const QString pageText = QString(page).replace(u"\n"_s, u"\r\n"_s);
    EXPECT_EQ(echoes.memo1, pageText.sliced(pageText.lastIndexOf(u"<tr class"_s)));
}

TEST_F(HarvestRun, PendingRecordOfAFailedRunIsStoredByTheNextRun) {
    ServePage(Ansi(Page({kKettle, kMixer})));
    ServePicture(kKettle); // the mixer's picture answers 404

    EXPECT_EQ(RunFailing(), u"HTTP/1.1 404 Not Found"_s);
    EXPECT_EQ(echoes.edit3, harvest::SiteBase() + u"images/mixer.gif"_s);
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_TRUE(harvest::state::PageText.view().startsWith(u"<tr class=\"productListing-even\">"));
    EXPECT_EQ(echoes.memo1, harvest::state::PageText.toString());

    ServePicture(kMixer);
    EXPECT_EQ(RunFailing(), QString());
    const std::vector<Record> expected = {
        Stored(u"418201"_s, u"jpg"_s, u"Чайник"_s, 1250),
        {u"418202"_s, {}, {}, {}, {}},
        Stored(u"418201"_s, u"jpg"_s, u"Чайник"_s, 1250),
        Stored(u"418202"_s, u"gif"_s, u"\r\n  Миксер  \r\n"_s, 990),
    };
    EXPECT_EQ(Records(), expected);
    EXPECT_EQ(echoes.alerts, 3);
}

TEST_F(HarvestRun, PriceThatDoesNotConvertLeavesTheRowPendingAndUncut) {
    ServePage(Ansi(Page({kKettle, {u"418202"_s, {}, {}, u"Весы"_s, u"1234,50"_s}})));
    ServePictures({kKettle});

    EXPECT_EQ(RunFailing(u'.'), u"'1234,50' is not a valid floating point value"_s);
    EXPECT_EQ(echoes.edit4, u"1250"_s);
    EXPECT_EQ(echoes.alerts, 1);
    EXPECT_TRUE(harvest::state::PageText.view().startsWith(u"<tr class=\"productListing-even\">"));
    EXPECT_EQ(table.State(), store::TableState::Inserting);

    // Where the comma is the separator the same page converts.
    EXPECT_EQ(RunFailing(u','), QString());
    EXPECT_EQ(Records().back(), (Record{u"418202"_s, {}, {}, u"Весы"_s, 1234.5}));
}

// The cost column is looked up before the price is converted, and its refusal ends the run there.
TEST_F(HarvestRun, MissingCostColumnEndsTheRunBeforeTheConversion) {
    const test_support::TempCatalogue noCost(
        u"CREATE TABLE katalog (CODE TEXT, foto BLOB, ext TEXT, name_tovara TEXT);"_s);
    store::Connection noCostConnection{noCost.Path()};
    store::Table noCostTable{noCostConnection};
    noCostTable.SetActive(true);
    ServePage(Ansi(Page({{u"418202"_s, {}, {}, u"Весы"_s, u"1234,50"_s}})));

    try {
        harvest::RunHarvest(ListingAddress(), client, noCostTable, echoes, u'.');
        FAIL() << "the run ended normally";
    } catch (const std::exception& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), u"ADOTable1: Field 'cost' not found"_s);
    }
    EXPECT_FALSE(echoes.edit4);
    EXPECT_EQ(echoes.alerts, 0);
    EXPECT_TRUE(harvest::state::PageText.view().startsWith(u"<tr class=\"productListing-odd\">"));
    EXPECT_EQ(noCostTable.State(), store::TableState::Inserting);
}

TEST_F(HarvestRun, FirstRowWithoutACodeStoresNothing) {
    ServePage(Ansi(Page({{u"none"_s, {}, {}, u"Весы"_s, u"100"_s}})));

    EXPECT_EQ(RunFailing(), u"ADOTable1: Dataset not in edit or insert mode"_s);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(echoes.alerts, 0);
}

TEST_F(HarvestRun, ListingFetchFailureKeepsThePageTextAndTheBoxes) {
    harvest::state::PageText = u"<tr class=\"productListing-odd\">left by the last run"_s;

    EXPECT_EQ(RunFailing(), u"HTTP/1.1 404 Not Found"_s);
    EXPECT_EQ(harvest::state::PageText.toString(),
              u"<tr class=\"productListing-odd\">left by the last run"_s);
    EXPECT_FALSE(echoes.edit1 || echoes.memo1 || echoes.edit2 || echoes.edit3 || echoes.memo2 ||
                 echoes.edit4);
}

// On an empty table the picture load without a pending record reports its refusal itself and
// returns; the write of the extension behind it ends the run.
TEST_F(HarvestRun, PictureLoadWithoutARecordReportsItselfAndTheExtensionEndsTheRun) {
    const Product noCode{u"none"_s, u"images/kettle"_s, u"jpg"_s, u"Весы"_s, u"100"_s};
    ServePage(Ansi(Page({noCode})));
    ServePicture(noCode);
    std::vector<QString> reported;
    table.SetErrorReporter(
        [&](const std::exception& error) { reported.push_back(QString::fromUtf8(error.what())); });

    EXPECT_EQ(RunFailing(), u"ADOTable1: Dataset not in edit or insert mode"_s);
    EXPECT_EQ(reported, std::vector<QString>{u"ADOTable1: Dataset not in edit or insert mode"_s});
    EXPECT_EQ(echoes.edit3, harvest::SiteBase() + u"images/kettle.jpg"_s);
    EXPECT_FALSE(echoes.memo2);
    EXPECT_TRUE(Records().empty());
}

TEST_F(HarvestRun, RowsWithoutAPriceAreStoredOnceAndTheWalkEnds) {
    Product noPrice1 = kMixer;
    noPrice1.price.clear();
    Product noPrice2 = kIron;
    noPrice2.price.clear();
    ServePage(Ansi(Page({kKettle, noPrice1, noPrice2})));
    ServePictures({kKettle, noPrice1, noPrice2});

    EXPECT_EQ(RunFailing(), QString());
    const std::vector<Record> expected = {
        Stored(u"418201"_s, u"jpg"_s, u"Чайник"_s, 1250),
        Stored(u"418202"_s, u"gif"_s, u"\r\n  Миксер  \r\n"_s, std::nullopt),
        Stored(u"418203"_s, u"jpg"_s, u"Утюгпаровой"_s, std::nullopt),
    };
    EXPECT_EQ(Records(), expected);
    EXPECT_EQ(echoes.alerts, 1);
}

TEST_F(HarvestRun, EmptyBodyChangesNothing) {
    ServePage({});

    EXPECT_EQ(RunFailing(), QString());
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(echoes.alerts, 0);
    EXPECT_FALSE(echoes.edit1 || echoes.memo1 || echoes.edit2 || echoes.edit3 || echoes.memo2 ||
                 echoes.edit4);
}

TEST_F(HarvestRun, SampleSiteGivesOneRecordPerProductWithItsPicture) {
    const QDir cat(QStringLiteral(SAMPLE_SITE_DIR "/cat"));
    const auto serve = [this, &cat](const QString& path) {
        QFile file(cat.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const std::string target = QString(u"/cat/"_s + path).toStdString();
        peer.Route(target, peer::Reply("HTTP/1.1 200 OK", {}, file.readAll().toStdString()));
    };
    QFile listing(cat.filePath(u"index.php"_s));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    peer.Route("/cat/index.php?cPath=418209_463431",
               peer::Reply("HTTP/1.1 200 OK", {}, listing.readAll().toStdString()));
    for (const QString& picture : QDir(cat.filePath(u"images"_s)).entryList(QDir::Files)) {
        serve(u"images/"_s + picture);
    }

    EXPECT_EQ(RunFailing(), QString());
    const std::vector<Record> records = Records();
    EXPECT_EQ(records.size(), 30u);
    EXPECT_EQ(echoes.alerts, 30);
    for (const Record& record : records) {
        EXPECT_FALSE(record.foto.toByteArray().isEmpty()) << record;
        EXPECT_TRUE(record.cost.isValid()) << record;
    }
}

// Encodings and line ends of the listing page: which rows are stored, and with which price.
struct EncodingCase {
    const char* name;
    QByteArray (*bytes)(const QString& page);
    std::vector<Record> records;
    int alerts;
};

void PrintTo(const EncodingCase& c, std::ostream* os) {
    *os << c.name;
}

class HarvestRunEncoding : public HarvestRun, public testing::WithParamInterface<EncodingCase> {};

TEST_P(HarvestRunEncoding, DecodesThePageBeforeTheWalk) {
    ServePage(GetParam().bytes(Page({kKettle, kMixer})));
    ServePictures({kKettle, kMixer});

    EXPECT_EQ(RunFailing(), QString());
    EXPECT_EQ(Records(), GetParam().records);
    EXPECT_EQ(echoes.alerts, GetParam().alerts);
}

const Record kKettleRecord = Stored(u"418201"_s, u"jpg"_s, u"Чайник"_s, 1250);
const Record kMixerRecord = Stored(u"418202"_s, u"gif"_s, u"\r\n  Миксер  \r\n"_s, 990);

const EncodingCase kEncodings[] = {
    {"ansi without mark, lf line ends",
     [](const QString& page) -> QByteArray { return Ansi(page); },
     {kKettleRecord, kMixerRecord},
     2},
    {"utf-8 with mark",
     [](const QString& page) -> QByteArray { return QByteArray("\xEF\xBB\xBF") + page.toUtf8(); },
     {kKettleRecord, kMixerRecord},
     2},
    // Read in the ANSI code page the rouble's letters are not there: no price, no name text.
    {"utf-8 without mark",
     [](const QString& page) -> QByteArray { return page.toUtf8(); },
     {Stored(u"418201"_s, u"jpg"_s, Misread(u"Чайник"_s), std::nullopt),
      Stored(u"418202"_s, u"gif"_s, Misread(u"\r\n  Миксер  \r\n"_s), std::nullopt)},
     0},
    {"crlf line ends",
     [](const QString& page) -> QByteArray {
         return Ansi(QString(page).replace(u"\n"_s, u"\r\n"_s));
     },
     {kKettleRecord, kMixerRecord},
     2},
    {"nul behind the first row",
     [](const QString& page) -> QByteArray {
         QByteArray bytes = Ansi(page);
         return bytes.insert(bytes.indexOf("<tr class=\"productListing-even\">"), '\0');
     },
     {kKettleRecord},
     1},
};

INSTANTIATE_TEST_SUITE_P(Pages, HarvestRunEncoding, testing::ValuesIn(kEncodings));

} // namespace
