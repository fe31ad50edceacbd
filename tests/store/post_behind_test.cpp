// Posting behind: the engine's work of a post on the table's own thread, the record pending until
// it is settled, stored then as by Post, or still pending with the engine's refusal raised once.

#include "engine_gate.h"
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

// Holds the table's thread inside the insert of record 100001 until the gate opens.
const char* const kGateFirst = "CREATE TRIGGER hold AFTER INSERT ON katalog WHEN NEW.CODE = "
                               "'100001' BEGIN SELECT gate(); END;";

void AppendBehindRecord(store::Table& table, const char* code) {
    table.AppendBehind();
    table.FieldByName(Q("CODE")).SetAsVariant(Q(code));
    table.FieldByName(Q("cost")).SetAsVariant(Q("1250"));
}

std::vector<QVariant> StoredCodes(const test_support::TempCatalogue& catalogue) {
    std::vector<QVariant> codes;
    for (const auto& row : catalogue.Rows(Q("SELECT CODE FROM katalog ORDER BY id"))) {
        codes.push_back(row.at(0));
    }
    return codes;
}

// Records posted behind while the one before them is still being stored wait for it, then go to
// the disk in one transaction; each row shows its values meanwhile, and is told as stored in
// the order posted.
TEST(AppendBehind, StoresTheRecordsPostedMeanwhileInOneTransaction) {
    std::vector<std::pair<TableChange::Kind, int>> told;
    Components db;
    db.catalogue.Exec(Q(kGateFirst));
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    test_support::EngineGate gate(t.Handle());
    const int listener = t.AddListener(
        [&](const TableChange& change) { told.emplace_back(change.kind, change.row); });

    AppendBehindRecord(t, "100001");
    t.PostBehind();
    gate.WaitEntered();
    for (const char* code : {"100002", "100003", "100004"}) {
        AppendBehindRecord(t, code);
        t.PostBehind();
    }
    EXPECT_EQ(t.RecordCount(), 4);
    EXPECT_EQ(t.Value(2, 1), QVariant(Q("100003")));
    EXPECT_FALSE(t.IsPendingRow(2));
    EXPECT_TRUE(t.IsPendingRow(3));
    EXPECT_EQ(db.catalogue.Count(), 0);
    told.clear();

    gate.Open();
    t.Settle();
    t.RemoveListener(listener);
    EXPECT_EQ(gate.Commits(), 2);
    EXPECT_EQ(StoredCodes(db.catalogue),
              (std::vector<QVariant>{Q("100001"), Q("100002"), Q("100003"), Q("100004")}));
    using Kind = TableChange::Kind;
    EXPECT_EQ(told, (std::vector<std::pair<Kind, int>>{{Kind::RowStored, 0},
                                                       {Kind::RowStored, 1},
                                                       {Kind::RowStored, 2},
                                                       {Kind::RowStored, 3},
                                                       {Kind::CurrentChanged, 3}}));
    EXPECT_EQ(t.State(), TableState::Browsing);
    EXPECT_EQ(t.RecordCount(), 4);
    EXPECT_EQ(t.SettledBehind(), 4);
    EXPECT_EQ(t.StoredBehind(), 4);
}

// A record of such a transaction that the file refuses: those before it are stored as they would
// have been one at a time (again on their own where the refusal rolled the whole transaction
// back), it is the pending record again, and what was posted or begun after it is gone. A record
// the file ignores is no row, and those after it are stored.
struct MiddleCase {
    const char* name;
    const char* raise;
    bool refused;
    std::vector<const char*> stored;
};

void PrintTo(const MiddleCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordInTheMiddle : public testing::TestWithParam<MiddleCase> {};

TEST_P(RecordInTheMiddle, EndsTheBatchAsOneAtATimeWould) {
    const MiddleCase& c = GetParam();
    Components db;
    db.catalogue.Exec(Q(kGateFirst));
    db.catalogue.Exec(QString::fromUtf8(
        std::string("CREATE TRIGGER refuse BEFORE INSERT ON katalog WHEN NEW.CODE = '299999' "
                    "BEGIN SELECT RAISE(") +
        c.raise + "); END;"));
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    test_support::EngineGate gate(t.Handle());

    AppendBehindRecord(t, "100001");
    t.PostBehind();
    gate.WaitEntered();
    for (const char* code : {"100002", "299999", "100004"}) {
        AppendBehindRecord(t, code);
        t.PostBehind();
    }
    AppendBehindRecord(t, "100005");
    gate.Open();

    std::vector<QVariant> stored;
    for (const char* code : c.stored) {
        stored.push_back(Q(code));
    }
    EXPECT_EQ(t.TrySettle(), !c.refused);
    EXPECT_EQ(StoredCodes(db.catalogue), stored);
    EXPECT_EQ(t.State(), TableState::Inserting);
    const int pendingRow = int(stored.size());
    EXPECT_EQ(t.RecordCount(), pendingRow + 1);
    EXPECT_TRUE(t.IsPendingRow(pendingRow));
    EXPECT_EQ(t.CurrentRow(), pendingRow);
    EXPECT_EQ(t.Value(pendingRow, 1), QVariant(Q(c.refused ? "299999" : "100005")));
    if (c.refused) {
        EXPECT_EQ(CaughtOf<store::DatabaseError>([&] { t.Settle(); })->message, "refused");
    }
    EXPECT_FALSE(t.PostingBehind());
    for (int row = 0; row < pendingRow; ++row) {
        EXPECT_EQ(t.Value(row, 1), stored[size_t(row)]) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Raises, RecordInTheMiddle,
    testing::Values(MiddleCase{"Abort", "ABORT, 'refused'", true, {"100001", "100002"}},
                    MiddleCase{"Rollback", "ROLLBACK, 'refused'", true, {"100001", "100002"}},
                    MiddleCase{"Ignore", "IGNORE", false, {"100001", "100002", "100004"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
