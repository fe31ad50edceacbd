// Posting behind: the engine's work of a post on the table's own thread, the record pending until
// it is settled, stored then as by Post, or still pending with the engine's refusal raised once.

#include "store/errors.h"
#include "store/sqlite.h"
#include "store_fixture.h"

#include <functional>
#include <sqlite3.h>

using namespace store_test;
using store::TableChange;
using store::TableState;

namespace {

const char* const kRefuseCode =
    "CREATE TRIGGER refuse BEFORE INSERT ON katalog WHEN NEW.CODE = '299999' "
    "BEGIN SELECT RAISE(ABORT, 'refused'); END;";

// A record with every column written; the price as text, which the engine keeps as a number.
void WriteWholeRecord(store::Table& table, const char* code) {
    WriteRecord(table, code, QByteArray("\xFF\xD8\xFF\xE0picture"), "jpg");
    table.FieldByName(Q("name_tovara")).SetAsVariant(Q("Чайник"));
    table.FieldByName(Q("cost")).SetAsVariant(Q("1250"));
}

std::vector<QVariant> RowValues(const store::Table& table, int row) {
    std::vector<QVariant> values;
    for (int column = 0; column < table.FieldCount(); ++column) {
        values.push_back(table.Value(row, column));
    }
    return values;
}

TEST(PostBehind, StoresTheRecordAsPostDoesOnceSettled) {
    std::vector<TableChange::Kind> told;
    Components posted;
    Components behind;
    for (Components* db : {&posted, &behind}) {
        db->ADOTable1.SetActive(true);
        WriteWholeRecord(db->ADOTable1, "100001");
    }
    const int listener = behind.ADOTable1.AddListener(
        [&](const TableChange& change) { told.push_back(change.kind); });

    posted.ADOTable1.Post();
    behind.ADOTable1.PostBehind();
    EXPECT_TRUE(behind.ADOTable1.PostingBehind());
    // Until settled the record is the pending one, and nothing was told of it.
    EXPECT_EQ(behind.ADOTable1.State(), TableState::Inserting);
    EXPECT_TRUE(behind.ADOTable1.IsPendingRow(0));
    EXPECT_TRUE(told.empty());

    behind.ADOTable1.Settle();
    EXPECT_FALSE(behind.ADOTable1.PostingBehind());
    EXPECT_EQ(told, (std::vector{TableChange::Kind::RowStored, TableChange::Kind::CurrentChanged}));
    EXPECT_EQ(behind.ADOTable1.State(), TableState::Browsing);
    EXPECT_EQ(behind.ADOTable1.RecordCount(), 1);
    EXPECT_EQ(behind.ADOTable1.CurrentRow(), 0);
    // The key the engine gave and the price as it keeps it, as after Post.
    EXPECT_EQ(RowValues(behind.ADOTable1, 0), RowValues(posted.ADOTable1, 0));
    EXPECT_EQ(behind.ADOTable1.Value(0, 5), QVariant(1250.0));
    behind.ADOTable1.RemoveListener(listener);
    EXPECT_EQ(
        behind.catalogue.Rows(Q("SELECT id, CODE, foto, ext, name_tovara, cost FROM katalog")),
        posted.catalogue.Rows(Q("SELECT id, CODE, foto, ext, name_tovara, cost FROM katalog")));
}

TEST(PostBehind, ARefusalLeavesTheRecordPendingAndIsRaisedOnceBySettling) {
    Components db;
    db.catalogue.Exec(Q(kRefuseCode));
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    WriteWholeRecord(t, "299999");

    t.PostBehind();
    // TrySettle waits and keeps the refusal for the call that raises it.
    EXPECT_FALSE(t.TrySettle());
    EXPECT_FALSE(t.TrySettle());
    EXPECT_TRUE(t.PostingBehind());
    try {
        t.Settle();
        FAIL() << "the refusal was not raised";
    } catch (const store::DatabaseError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), Q("refused"));
        EXPECT_EQ(error.ExtendedCode(), SQLITE_CONSTRAINT_TRIGGER);
    }
    EXPECT_NO_THROW(t.Settle());
    EXPECT_FALSE(t.PostingBehind());
    EXPECT_EQ(t.State(), TableState::Inserting);
    EXPECT_TRUE(t.Modified());
    EXPECT_EQ(t.Value(0, 1), QVariant(Q("299999")));
    EXPECT_EQ(t.Value(0, 5), QVariant(Q("1250")));
    EXPECT_EQ(db.catalogue.Count(), 0);

    // As after a refused Post: posting again is refused again, and the record can go.
    EXPECT_THROW(t.Post(), store::DatabaseError);
    t.Cancel();
    EXPECT_EQ(t.State(), TableState::Browsing);
    EXPECT_EQ(t.RecordCount(), 0);
}

// Every call that changes the table settles a post behind first: a stored record takes no more
// values, and a refused one is raised there, the record still pending.
struct ChangeCase {
    const char* name;
    std::function<void(store::Table&)> change;
    const char* afterStored; // what the change raises once the record is stored; null: nothing
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangeAfterPostBehind : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeAfterPostBehind, SettlesFirst) {
    const ChangeCase& c = GetParam();
    {
        Components db;
        db.ADOTable1.SetActive(true);
        WriteWholeRecord(db.ADOTable1, "100001");
        db.ADOTable1.PostBehind();
        if (c.afterStored) {
            try {
                c.change(db.ADOTable1);
                FAIL() << "nothing was raised";
            } catch (const store::DatabaseError& error) {
                EXPECT_EQ(QString::fromUtf8(error.what()), Q(c.afterStored));
            }
        } else {
            c.change(db.ADOTable1);
        }
        EXPECT_FALSE(db.ADOTable1.PostingBehind());
        EXPECT_EQ(db.catalogue.Count(), 1);
        EXPECT_FALSE(db.ADOTable1.IsPendingRow(0));
    }
    {
        Components db;
        db.catalogue.Exec(Q(kRefuseCode));
        db.ADOTable1.SetActive(true);
        WriteWholeRecord(db.ADOTable1, "299999");
        db.ADOTable1.PostBehind();
        EXPECT_THROW(c.change(db.ADOTable1), store::DatabaseError);
        EXPECT_EQ(db.ADOTable1.State(), TableState::Inserting);
        EXPECT_EQ(db.ADOTable1.Value(0, 1), QVariant(Q("299999")));
        EXPECT_EQ(db.catalogue.Count(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ChangeAfterPostBehind,
    testing::Values(
        ChangeCase{"Append", [](store::Table& t) { t.Append(); }, nullptr},
        ChangeCase{"Post", [](store::Table& t) { t.Post(); },
                   "ADOTable1: Dataset not in edit or insert mode"},
        ChangeCase{"PostBehind", [](store::Table& t) { t.PostBehind(); },
                   "ADOTable1: Dataset not in edit or insert mode"},
        ChangeCase{"FieldWrite",
                   [](store::Table& t) { t.FieldByName(Q("ext")).SetAsVariant(Q("gif")); },
                   "ADOTable1: Dataset not in edit or insert mode"},
        ChangeCase{"PictureLoad",
                   [](store::Table& t) { t.FieldByName(Q("foto")).LoadFromStream("GIF89a"); },
                   "ADOTable1: Dataset not in edit or insert mode"},
        ChangeCase{"MoveTo", [](store::Table& t) { t.MoveTo(0); }, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Closing waits for the post under way: what it stored stays, and nothing is raised.
TEST(PostBehind, ClosingTheTableWaitsForThePost) {
    Components db;
    db.ADOTable1.SetActive(true);
    WriteWholeRecord(db.ADOTable1, "100001");
    db.ADOTable1.PostBehind();
    db.ADOTable1.SetActive(false);
    EXPECT_FALSE(db.ADOTable1.PostingBehind());
    EXPECT_EQ(db.catalogue.Count(), 1);
    db.ADOTable1.SetActive(true);
    EXPECT_EQ(db.ADOTable1.RecordCount(), 1);
}

// A post inside a transaction of the caller's is refused, however it is asked for: only a commit
// of its own puts the row in the file, and the snapshot takes nothing the caller could still
// roll back. After the rollback the table shows what the file holds, and the record, still
// pending, is stored once the caller's transaction has ended.
struct InsideCase {
    const char* name;
    std::function<void(store::Table&)> post;
};

class PostInsideTheCallersTransaction : public testing::TestWithParam<InsideCase> {};

TEST_P(PostInsideTheCallersTransaction, IsRefusedAndTheRolledBackRowIsNeverShown) {
    Components db;
    db.ADOTable1.SetActive(true);
    {
        store::sqlite::Transaction outer(db.ADOTable1.Handle(),
                                         store::sqlite::TransactionKind::Immediate);
        outer.Begin();
        WriteWholeRecord(db.ADOTable1, "100001");
        EXPECT_EQ(CaughtOf<store::DatabaseError>([&] { GetParam().post(db.ADOTable1); }),
                  (Caught{"ADOTable1: Cannot post inside a transaction that is still open",
                          store::StoreError::kNotFromEngine}));
        EXPECT_FALSE(db.ADOTable1.PostingBehind());
        EXPECT_EQ(db.ADOTable1.State(), TableState::Inserting);
        EXPECT_TRUE(db.ADOTable1.IsPendingRow(0));
    } // rolled back
    EXPECT_EQ(db.catalogue.Count(), 0);
    EXPECT_EQ(db.ADOTable1.RecordCount(), 1);
    EXPECT_TRUE(db.ADOTable1.IsPendingRow(0));

    db.ADOTable1.Post();
    EXPECT_EQ(db.catalogue.Count(), 1);
    EXPECT_EQ(db.ADOTable1.RecordCount(), 1);
    EXPECT_FALSE(db.ADOTable1.IsPendingRow(0));
    // The row is the file's: deleting it finds it there.
    db.ADOTable1.Delete();
    EXPECT_EQ(db.catalogue.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, PostInsideTheCallersTransaction,
                         testing::Values(InsideCase{"Post", [](store::Table& t) { t.Post(); }},
                                         InsideCase{"PostBehind",
                                                    [](store::Table& t) { t.PostBehind(); }},
                                         InsideCase{"Append", [](store::Table& t) { t.Append(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
