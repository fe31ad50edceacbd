// What the file's own triggers do to a post: the table shows and counts what the file holds,
// not what was sent.

#include "store/run_log.h"
#include "store_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace store_test;
using namespace Qt::StringLiterals;
using store::TableChange;

namespace {

struct TriggerCase {
    const char* name;
    const char* trigger; // on katalog
    bool held;           // the file holds the record after the post
    QVariant cost;       // the record's cost as the table shows it, when held
    qint64 fileRows;     // rows in the file afterwards, one stored before the post
};

void PrintTo(const TriggerCase& c, std::ostream* os) {
    *os << c.name;
}

class PostUnderTrigger : public testing::TestWithParam<TriggerCase> {};

TEST_P(PostUnderTrigger, ShowsAndCountsWhatTheFileHolds) {
    const TriggerCase& c = GetParam();
    std::vector<TableChange::Kind> changes; // outlives the table, which tells it of its close
    Components db;
    db.catalogue.Exec(u"INSERT INTO katalog (CODE, cost) VALUES ('099999', 1);"_s);
    db.catalogue.Exec(QString::fromUtf8(c.trigger));
    db.ADOTable1.SetActive(true);
    db.ADOTable1.AddListener(
        [&changes](const store::TableChange& change) { changes.push_back(change.kind); });
    store::RunLog log(db.ADOTable1, u"harvester"_s, u"http://localhost/"_s);
    ASSERT_NE(log.RunId(), 0);

    WriteRecord(db.ADOTable1, "100001");
    db.ADOTable1.FieldByName(u"cost"_s).SetAsVariant(2.5);
    db.ADOTable1.Post();
    log.Finish(store::RunOutcome::Completed);

    EXPECT_EQ(db.ADOTable1.State(), store::TableState::Browsing);
    EXPECT_EQ(db.ADOTable1.RecordCount(), c.held ? 2 : 1);
    EXPECT_EQ(db.catalogue.Count(), c.fileRows);
    const bool told =
        std::find(changes.begin(), changes.end(), TableChange::Kind::RowStored) != changes.end();
    EXPECT_EQ(told, c.held);
    if (c.held) {
        EXPECT_EQ(db.ADOTable1.FieldByName(u"cost"_s).AsVariant(), c.cost);
    }
    // The run log names only records the file holds.
    EXPECT_EQ(db.catalogue.Rows(u"SELECT records FROM harvest_run"_s),
              (std::vector<std::vector<QVariant>>{{qint64(c.held ? 1 : 0)}}));
    EXPECT_EQ(db.catalogue.Rows(u"SELECT count(*) FROM harvest_record"_s),
              (std::vector<std::vector<QVariant>>{{qint64(c.held ? 1 : 0)}}));
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, PostUnderTrigger,
    testing::Values(
        TriggerCase{"Ignores",
                    "CREATE TRIGGER t BEFORE INSERT ON katalog BEGIN SELECT RAISE(IGNORE); END;",
                    false,
                    {},
                    1},
        TriggerCase{"RemovesItAgain",
                    "CREATE TRIGGER t AFTER INSERT ON katalog BEGIN DELETE FROM katalog WHERE id "
                    "= NEW.id; END;",
                    false,
                    {},
                    1},
        TriggerCase{"ChangesThePrice",
                    "CREATE TRIGGER t AFTER INSERT ON katalog BEGIN UPDATE katalog SET cost = "
                    "NEW.cost * 2 WHERE id = NEW.id; END;",
                    true, QVariant(5.0), 2},
        TriggerCase{"AddsAnotherRow",
                    "CREATE TRIGGER t AFTER INSERT ON katalog WHEN NEW.CODE = '100001' BEGIN "
                    "INSERT INTO katalog (CODE, cost) VALUES ('200002', 9); END;",
                    true, QVariant(2.5), 3}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
