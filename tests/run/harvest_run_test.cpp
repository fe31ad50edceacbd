#include "engine_gate.h"
#include "harvest/harvest_run.h"
#include "harvest/listing_state.h"
#include "harvest/site_base.h"
#include "harvest_run_fixture.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

using namespace listing_page;
using namespace run_fixture;

// Traces the text rules through to the file: &nbsp; is dropped and not turned into a space, so
// 1&nbsp;250 is stored as 1250 and the iron's name closes up, while \n becomes \r\n and the blanks
// around the mixer's name stay. The alert sounds once for each of the three priced rows.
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
    // The run's page text has \r\n line ends, so the expected rest is cut from a converted copy.
    EXPECT_EQ(echoes.memo1, pageText.sliced(pageText.lastIndexOf(u"<tr class"_s)));
}

TEST_F(HarvestRun, PendingRecordOfAFailedRunIsStoredByTheNextRun) {
    ServePage(Ansi(Page({kKettle, kMixer})));
    ServePicture(kKettle); // the mixer's picture answers 404

    EXPECT_EQ(RunFailing(), u"HTTP/1.1 404 Not Found"_s);
    EXPECT_EQ(echoes.edit3, harvest::SiteBase() + u"images/mixer.gif"_s);
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_TRUE(harvest::state::PageText.View().startsWith(u"<tr class=\"productListing-even\">"));
    EXPECT_EQ(echoes.memo1, harvest::state::PageText.ToString());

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

// A row's record is stored while the next row is found and its picture fetched. When the engine
// refuses it, the run ends as at that record's post: the row's record pending with its values,
// the boxes on that row, the page cut behind its price, the next row's record never begun; the
// next run starts from there.
TEST_F(HarvestRun, RecordTheEngineRefusesEndsTheRunAtItsRow) {
    const QString page = Page({kKettle, kMixer, kIron});
    ServePage(Ansi(page));
    ServePictures({kKettle, kMixer, kIron});
    catalogue.Exec(u"CREATE TRIGGER refuse BEFORE INSERT ON katalog WHEN NEW.CODE = '418202' "
                   u"BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s);

    EXPECT_EQ(RunFailing(), u"refused"_s);
    EXPECT_EQ(Records(), std::vector<Record>{Stored(u"418201"_s, u"jpg"_s, u"Чайник"_s, 1250)});
    EXPECT_EQ(table.State(), store::TableState::Inserting);
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.FieldByName(u"CODE"_s).AsVariant(), QVariant(u"418202"_s));
    EXPECT_EQ(table.FieldByName(u"cost"_s).AsVariant(), QVariant(990.0));
    EXPECT_EQ(echoes.alerts, 2);
    EXPECT_EQ(echoes.edit1, u"<tr class=\"productListing-even\">"_s);
    const QString pageText = QString(page).replace(u"\n"_s, u"\r\n"_s);
    const qsizetype mixerRow = pageText.indexOf(u"<tr class=\"productListing-even\">"_s);
    EXPECT_EQ(echoes.memo1, pageText.sliced(mixerRow));
    EXPECT_EQ(echoes.edit2, u"418202"_s);
    EXPECT_EQ(echoes.edit3, harvest::SiteBase() + u"images/mixer.gif"_s);
    EXPECT_EQ(echoes.edit4, u"990"_s);
    // Cut behind the mixer's price, before the iron's row start.
    const QStringView rest = harvest::state::PageText.View();
    EXPECT_FALSE(rest.startsWith(u"<tr class"_s));
    EXPECT_TRUE(rest.contains(u"418203"_s));
    EXPECT_FALSE(rest.contains(u"418202"_s));

    catalogue.Exec(u"DROP TRIGGER refuse"_s);
    EXPECT_EQ(RunFailing(), QString());
    const std::vector<Record> expected = {
        Stored(u"418201"_s, u"jpg"_s, u"Чайник"_s, 1250),
        Stored(u"418202"_s, u"gif"_s, u"\r\n  Миксер  \r\n"_s, 990),
        Stored(u"418201"_s, u"jpg"_s, u"Чайник"_s, 1250),
        Stored(u"418202"_s, u"gif"_s, u"\r\n  Миксер  \r\n"_s, 990),
        Stored(u"418203"_s, u"jpg"_s, u"Утюгпаровой"_s, 2100),
    };
    EXPECT_EQ(Records(), expected);
}

// Rows posted while the record before them is still being stored go to the disk together. When
// the engine refuses one of them, the run ends as if one record at a time had been stored: the
// ones before it stored, it pending with its values, the boxes on its row, the page cut behind
// its price, the alert sounded for no row after it, and the row after it never stored.
TEST_F(HarvestRun, RecordRefusedAmongOthersPostedMeanwhileEndsTheRunAtItsRow) {
    const Product knife{u"418204"_s, u"images/knife"_s, u"jpg"_s, u"Нож"_s, u"300"_s};
    const QString page = Page({kKettle, kMixer, kIron, knife});
    ServePage(Ansi(page));
    ServePictures({kKettle, kMixer, kIron, knife});
    catalogue.Exec(u"CREATE TRIGGER hold AFTER INSERT ON katalog WHEN NEW.CODE = '418201' "
                   u"BEGIN SELECT gate(); END;"_s);
    catalogue.Exec(u"CREATE TRIGGER refuse BEFORE INSERT ON katalog WHEN NEW.CODE = '418203' "
                   u"BEGIN SELECT RAISE(ABORT, 'refused'); END;"_s);
    test_support::EngineGate gate(table.Handle());
    // The kettle's record is held until the knife's row has shown its price; there a progress
    // display waits for the records behind, as the window's does, and meets the refusal before
    // the run does.
    struct OpeningEchoes : RecordingEchoes {
        test_support::EngineGate* gate = nullptr;
        store::Table* table = nullptr;
        void ShowPrice(const QString& price) override {
            RecordingEchoes::ShowPrice(price);
            if (price == u"300"_s) {
                gate->Open();
                EXPECT_FALSE(table->WaitBehind());
            }
        }
    } opening;
    opening.gate = &gate;
    opening.table = &table;

    try {
        harvest::RunHarvest(ListingAddress(), client, table, opening, u'.');
        ADD_FAILURE() << "the refusal was not raised";
    } catch (const std::exception& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), u"refused"_s);
    }
    // The run log's start, the kettle alone, the mixer (the transaction it shared with the iron),
    // the run log's end.
    EXPECT_EQ(gate.Commits(), 4);
    EXPECT_EQ(Records(),
              (std::vector<Record>{Stored(u"418201"_s, u"jpg"_s, u"Чайник"_s, 1250),
                                   Stored(u"418202"_s, u"gif"_s, u"\r\n  Миксер  \r\n"_s, 990)}));
    EXPECT_EQ(table.State(), store::TableState::Inserting);
    EXPECT_EQ(table.RecordCount(), 3);
    EXPECT_EQ(table.FieldByName(u"CODE"_s).AsVariant(), QVariant(u"418203"_s));
    EXPECT_EQ(table.FieldByName(u"cost"_s).AsVariant(), QVariant(2100.0));
    EXPECT_EQ(opening.alerts, 3);
    EXPECT_EQ(opening.edit1, u"<tr class=\"productListing-odd\">"_s);
    const QString pageText = QString(page).replace(u"\n"_s, u"\r\n"_s);
    const qsizetype ironRow = pageText.indexOf(u"418203"_s);
    EXPECT_EQ(opening.memo1, pageText.sliced(pageText.lastIndexOf(u"<tr class"_s, ironRow)));
    EXPECT_EQ(opening.edit2, u"418203"_s);
    EXPECT_EQ(opening.edit3, harvest::SiteBase() + u"images/iron.jpg"_s);
    EXPECT_EQ(opening.memo2, u"Утюгпаровой"_s);
    EXPECT_EQ(opening.edit4, u"2100"_s);
    const QStringView rest = harvest::state::PageText.View();
    EXPECT_TRUE(rest.contains(u"418204"_s));
    EXPECT_FALSE(rest.contains(u"418203"_s));
}

TEST_F(HarvestRun, PriceThatDoesNotConvertLeavesTheRowPendingAndUncut) {
    ServePage(Ansi(Page({kKettle, {u"418202"_s, {}, {}, u"Весы"_s, u"1234,50"_s}})));
    ServePictures({kKettle});

    EXPECT_EQ(RunFailing(u'.'), u"'1234,50' is not a valid floating point value"_s);
    EXPECT_EQ(echoes.edit4, u"1250"_s);
    EXPECT_EQ(echoes.alerts, 1);
    EXPECT_TRUE(harvest::state::PageText.View().startsWith(u"<tr class=\"productListing-even\">"));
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
    EXPECT_TRUE(harvest::state::PageText.View().startsWith(u"<tr class=\"productListing-odd\">"));
    EXPECT_EQ(noCostTable.State(), store::TableState::Inserting);
}

// A cell reading "none" yields no code, so no record is begun, and the next field write is refused
// because the table is not inserting.
TEST_F(HarvestRun, FirstRowWithoutACodeStoresNothing) {
    ServePage(Ansi(Page({{u"none"_s, {}, {}, u"Весы"_s, u"100"_s}})));

    EXPECT_EQ(RunFailing(), u"ADOTable1: Dataset not in edit or insert mode"_s);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(echoes.alerts, 0);
}

TEST_F(HarvestRun, ListingFetchFailureKeepsThePageTextAndTheBoxes) {
    harvest::state::PageText = u"<tr class=\"productListing-odd\">left by the last run"_s;

    EXPECT_EQ(RunFailing(), u"HTTP/1.1 404 Not Found"_s);
    EXPECT_EQ(harvest::state::PageText.ToString(),
              u"<tr class=\"productListing-odd\">left by the last run"_s);
    EXPECT_FALSE(echoes.edit1 || echoes.memo1 || echoes.edit2 || echoes.edit3 || echoes.memo2 ||
                 echoes.edit4);
}

// On an empty table the picture load without a pending record reports its refusal itself and
// returns; the write of the extension behind it ends the run.
TEST_F(HarvestRun, PictureLoadWithoutARecordReportsItselfAndTheExtensionEndsTheRun) {
    const Product noCode{u"none"_s, u"images/kettle"_s, u"jpg"_s, u"Весы"_s, u"100"_s};
    ServePage(Ansi(Page({noCode})));
    // The picture has to be served: a 404 would end the run before the load this test is about.
    ServePicture(noCode);
    std::vector<QString> reported;
    table.SetErrorReporter(
        [&](const std::exception& error) { reported.push_back(QString::fromUtf8(error.what())); });

    EXPECT_EQ(RunFailing(), u"ADOTable1: Dataset not in edit or insert mode"_s);
    EXPECT_EQ(reported, std::vector<QString>{u"ADOTable1: Dataset not in edit or insert mode"_s});
    // The address is shown before the picture is loaded, so it is set although nothing is stored.
    // The name comes after the extension and is never reached.
    EXPECT_EQ(echoes.edit3, harvest::SiteBase() + u"images/kettle.jpg"_s);
    EXPECT_FALSE(echoes.memo2);
    EXPECT_TRUE(Records().empty());
}

// A missing price cell leaves the cost without a value and sounds no alert, but the row is still
// posted and cut. Three rows thus give three records and one alert, the kettle's.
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

// An empty 200 reply is a normal end, unlike the 404 of a failed fetch.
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
    // ASSERT_TRUE in a lambda leaves only the lambda, which must return void; the test itself goes
    // on.
    const auto serve = [this, &cat](const QString& path) {
        QFile file(cat.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const std::string target = QString(u"/cat/"_s + path).toStdString();
        peer.Route(target, peer::Reply("HTTP/1.1 200 OK", {}, file.readAll().toStdString()));
    };
    QFile listing(cat.filePath(u"index.php"_s));
    ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
    // The listing can't go through `serve`, which would route it without the query that the run
    // asks for.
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

// GoogleTest prints the parameter through this function, so a failure names the case.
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

// This record and the next must stand above kEncodings, which copies them: objects in one source
// file are initialised in the order of their definition.
const Record kKettleRecord = Stored(u"418201"_s, u"jpg"_s, u"Чайник"_s, 1250);
const Record kMixerRecord = Stored(u"418202"_s, u"gif"_s, u"\r\n  Миксер  \r\n"_s, 990);

// A byte order mark selects UTF-8; without one the bytes are read as windows-1251. Codes and
// picture addresses are ASCII and survive either way.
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
         // Line ends that are already \r\n must stay as they are, or the mixer's name would differ
         // from the record of the first case.
         return Ansi(QString(page).replace(u"\n"_s, u"\r\n"_s));
     },
     {kKettleRecord, kMixerRecord},
     2},
    {"nul behind the first row",
     [](const QString& page) -> QByteArray {
         QByteArray bytes = Ansi(page);
         // The page text ends at the NUL, so the mixer's row behind it is never seen: one record,
         // one alert. It has to be the char '\0', because the string "\0" has length zero and
         // would insert nothing.
         return bytes.insert(bytes.indexOf("<tr class=\"productListing-even\">"), '\0');
     },
     {kKettleRecord},
     1},
};

// The cases are numbered in the test names, since their own names contain blanks and commas, which
// a test name can't hold.
INSTANTIATE_TEST_SUITE_P(Pages, HarvestRunEncoding, testing::ValuesIn(kEncodings));

} // namespace
