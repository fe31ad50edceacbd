// The pictures a run plans ahead, and a run that is stopped between rows or inside a fetch.

#include "harvest/detail/page_decoding.h"
#include "harvest/detail/picture_plan.h"
#include "harvest/harvest_run.h"
#include "harvest/listing_state.h"
#include "harvest/run_stop.h"
#include "harvest/site_base.h"
#include "harvest_run_fixture.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using namespace listing_page;
using namespace run_fixture;

// The picture targets the run asked the site for, in order (the listing's request left out).
std::vector<std::string> PictureTargets(const std::vector<std::string>& requests) {
    std::vector<std::string> targets;
    for (const std::string& request : requests) {
        const std::size_t start = request.find(' ') + 1;
        const std::string target = request.substr(start, request.find(' ', start) - start);
        if (target.rfind("/cat/index.php", 0) != 0) {
            targets.push_back(target);
        }
    }
    return targets;
}

std::vector<std::string> TargetsOf(const QStringList& addresses) {
    std::vector<std::string> targets;
    const QString site = harvest::SiteBase().chopped(QStringLiteral("cat/").size());
    for (const QString& address : addresses) {
        targets.push_back(address.sliced(site.size() - 1).toStdString());
    }
    return targets;
}

struct PlanCase {
    const char* name;
    std::vector<Product> products;
    QString codeLeftByAnEarlierRun;
    bool runCompletes = true;
};

void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

class PlannedPictures : public HarvestRun, public testing::WithParamInterface<PlanCase> {};

// The walk over a copy plans exactly the pictures the run then asks for, in its order, and leaves
// the run's own page, code, cell text and cut where they were.
TEST_P(PlannedPictures, AreThePicturesTheRunFetchesAndLeaveTheRunsStateAlone) {
    const PlanCase& c = GetParam();
    const QByteArray page = Ansi(Page(c.products));
    ServePage(page);
    ServePictures(c.products);
    namespace state = harvest::state;
    state::PageText = harvest::DecodePage(page);
    state::PageText.Cut(7);
    state::ProductCode = c.codeLeftByAnEarlierRun;
    state::CellText = u"cell"_s;
    state::CutPosition = 3;
    const QString pageRest = state::PageText.ToString();

    harvest::ListingState fromPageStart = state::Listing;
    fromPageStart.PageText = harvest::DecodePage(page);
    const QStringList planned = harvest::PlannedPictures(fromPageStart);

    EXPECT_EQ(state::PageText.ToString(), pageRest);
    EXPECT_EQ(state::ProductCode, c.codeLeftByAnEarlierRun);
    EXPECT_EQ(state::CellText, u"cell"_s);
    EXPECT_EQ(state::CutPosition, 3);

    const QString failure = RunFailing();
    EXPECT_EQ(failure.isEmpty(), c.runCompletes) << failure.toStdString();
    const std::vector<std::string> plannedTargets = TargetsOf(planned);
    const std::vector<std::string> fetched =
        peer::WithoutChecks(PictureTargets(peer.Requests()), plannedTargets);
    if (c.runCompletes) {
        EXPECT_EQ(plannedTargets, fetched);
    } else {
        ASSERT_GE(plannedTargets.size(), fetched.size());
        EXPECT_EQ(std::vector(plannedTargets.begin(), plannedTargets.begin() + fetched.size()),
                  fetched);
    }
}

const Product kScales{u"418204"_s, u"images/scales"_s, u"gif"_s, u"Весы"_s, u"300"_s};
const Product kNoPicture{u"418205"_s, {}, {}, u"Без картинки"_s, u"150"_s};
const Product kNoPrice{u"418206"_s, u"images/noprice"_s, u"jpg"_s, u"Без цены"_s, {}};
const Product kNoCode{u"none"_s, u"images/nocode"_s, u"jpg"_s, u"Без кода"_s, u"75"_s};
const Product kBadPrice{u"418207"_s, u"images/badprice"_s, u"jpg"_s, u"Весы"_s, u"12,50"_s};
const Product kKettleAgain{u"418201"_s, u"images/kettle2"_s, u"jpg"_s, u"Чайник 2"_s, u"1300"_s};

const PlanCase kPlanCases[] = {
    {"plain rows", {kKettle, kMixer, kIron}, {}},
    // The row's code links on to the next row's picture, which is then fetched twice.
    {"a row without a picture", {kKettle, kNoPicture, kScales}, {}},
    {"rows without a price of their own", {kKettle, kNoPrice, kNoPrice, kScales}, {}},
    {"the last rows without a price", {kKettle, kNoPrice}, {}},
    {"a row without a code uses the code before it", {kKettle, kNoCode, kMixer}, {}},
    {"a code in two rows", {kKettle, kMixer, kKettleAgain}, {}},
    // A code search runs over the whole page: the next row's code is taken.
    {"a code cell without digits first", {kNoCode, kKettle}, {}},
    // No code yet: the first link's picture, whose load finds no record and ends the run.
    {"no code anywhere and none before", {kNoCode}, {}, false},
    {"no code anywhere, one left by an earlier run", {kNoCode}, u"418201"_s, false},
    // The run ends at the price; the plan holds the rows behind it as well.
    {"a price that does not convert", {kKettle, kBadPrice, kIron}, {}, false},
    {"no rows", {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Pages, PlannedPictures, testing::ValuesIn(kPlanCases));

// Echoes that ask for a stop when a given row (0-based) starts.
struct StoppingEchoes : RecordingEchoes {
    harvest::RunStop* stop = nullptr;
    int stopAtRow = -1;
    int rows = 0;

    void ShowRowTag(const QString& tag) override {
        RecordingEchoes::ShowRowTag(tag);
        if (rows++ == stopAtRow) {
            stop->Request();
        }
    }
};

class StoppedRun : public HarvestRun {
protected:
    harvest::RunResult RunWithStop(harvest::HarvestEchoes& runEchoes) {
        return harvest::RunHarvest(ListingAddress(), client, table, runEchoes, u'.', &stop);
    }

    harvest::RunStop stop;
    const std::vector<Product> products{kKettle, kMixer, kIron};
};

struct BoundaryCase {
    const char* name;
    int stopAtRow; // -1: asked before the run starts
    int stored;
    bool stopped;
};

void PrintTo(const BoundaryCase& c, std::ostream* os) {
    *os << c.name;
}

class StopBetweenRows : public StoppedRun, public testing::WithParamInterface<BoundaryCase> {};

// The row being handled when the stop is asked is finished and stored whole; no later row is
// looked at, and nothing is left pending.
TEST_P(StopBetweenRows, FinishesTheRowAndStoresNoFurther) {
    const BoundaryCase& c = GetParam();
    ServePage(Ansi(Page(products)));
    ServePictures(products);
    StoppingEchoes stopping;
    stopping.stop = &stop;
    stopping.stopAtRow = c.stopAtRow;
    if (c.stopAtRow < 0) {
        stop.Request();
    }

    const harvest::RunResult result = RunWithStop(stopping);

    EXPECT_EQ(result.stopped, c.stopped);
    EXPECT_EQ(result.stored, c.stored);
    const std::vector<Record> all = {
        Stored(u"418201"_s, u"jpg"_s, u"Чайник"_s, 1250),
        Stored(u"418202"_s, u"gif"_s, u"\r\n  Миксер  \r\n"_s, 990),
        Stored(u"418203"_s, u"jpg"_s, u"Утюгпаровой"_s, 2100),
    };
    EXPECT_EQ(Records(), std::vector(all.begin(), all.begin() + c.stored));
    EXPECT_EQ(stopping.alerts, c.stored);
    EXPECT_EQ(table.State(), store::TableState::Browsing);
    // Nothing asked for when stopped before the run; else the listing and at least the stored
    // rows' pictures (later ones may have gone ahead of their rows, their answers dropped).
    if (c.stopAtRow < 0) {
        EXPECT_TRUE(peer.Requests().empty());
    } else {
        EXPECT_GE(peer.Requests().size(), std::size_t(c.stored + 1));
    }
}

const BoundaryCase kBoundaries[] = {
    {"before the run", -1, 0, true},
    {"at the first row", 0, 1, true},
    {"at the second row", 1, 2, true},
    // Nothing is left to stop: the run ends as a whole one.
    {"at the last row", 2, 3, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, StopBetweenRows, testing::ValuesIn(kBoundaries));

struct FetchCase {
    const char* name;
    std::string stalledTarget;
    std::size_t requestsWhenStalled; // the stalled one included
    int stored;
};

void PrintTo(const FetchCase& c, std::ostream* os) {
    *os << c.name;
}

class StopInAFetch : public StoppedRun, public testing::WithParamInterface<FetchCase> {};

// A wait hook that throws once the stop is asked (as the window's does) cuts a fetch that waits
// on a stalled site: its row leaves no record, and the next run starts afresh.
TEST_P(StopInAFetch, CutsTheWaitAndStoresNothingOfTheRow) {
    const FetchCase& c = GetParam();
    ServePage(Ansi(Page(products)));
    ServePictures(products);
    const std::string stalledReply =
        c.stalledTarget.rfind("/cat/index.php", 0) == 0
            ? peer::Reply("HTTP/1.1 200 OK", {}, Ansi(Page(products)).toStdString())
            : peer::Reply("HTTP/1.1 200 OK", {}, "late picture");
    // Far longer than any test may take: only the cut ends this fetch.
    peer.RouteActions(c.stalledTarget, peer::Fault::StallThenReply(600'000, stalledReply));
    harvest::state::PageText = u"left by the last run"_s;
    client.SetWaitHook([this, &c] {
        if (peer.Requests().size() >= c.requestsWhenStalled) {
            stop.Request();
        }
        if (stop.Requested()) {
            throw harvest::RunStopped();
        }
    });

    const harvest::RunResult result = RunWithStop(echoes);

    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.stored, c.stored);
    EXPECT_EQ(int(Records().size()), c.stored);
    EXPECT_EQ(table.State(), store::TableState::Browsing);
    if (c.stored == 0) {
        EXPECT_EQ(harvest::state::PageText.ToString(), u"left by the last run"_s);
        EXPECT_FALSE(echoes.edit1);
    }

    // The next run, with nothing stalled, harvests the whole page on a fresh connection.
    client.SetWaitHook({});
    ServePage(Ansi(Page(products)));
    ServePictures(products);
    harvest::RunStop notAsked;
    const harvest::RunResult next =
        harvest::RunHarvest(ListingAddress(), client, table, echoes, u'.', &notAsked);
    EXPECT_FALSE(next.stopped);
    EXPECT_EQ(next.stored, 3);
    const std::vector<Record> records = Records();
    ASSERT_EQ(int(records.size()), c.stored + 3);
    EXPECT_EQ(records.back(), Stored(u"418203"_s, u"jpg"_s, u"Утюгпаровой"_s, 2100));
}

const FetchCase kFetches[] = {
    {"the listing page", "/cat/index.php?cPath=418209_463431", 1, 0},
    {"the second picture", "/cat/images/mixer.gif", 3, 1},
};

INSTANTIATE_TEST_SUITE_P(Fetches, StopInAFetch, testing::ValuesIn(kFetches));

} // namespace
