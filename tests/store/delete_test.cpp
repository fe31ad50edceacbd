// Deleting from the grid removes the record the user sees from the file, found by its
// identity, while other connections delete, change, vacuum and insert; never another record.

#include "store/sqlite.h"
#include "three_records.h"

#include <tuple>

using namespace store_test;

namespace {

// The codes left in the file, in order; a record whose picture is all zeros is marked '*'.
QString CodesInFile(const test_support::TempCatalogue& catalogue) {
    return catalogue
        .Rows(Q("SELECT coalesce(group_concat(code, ' '), '') FROM (SELECT CODE || CASE WHEN "
                "foto = zeroblob(3000) THEN '*' ELSE '' END AS code FROM katalog ORDER BY 1)"))
        .at(0)
        .at(0)
        .toString();
}

// Deletes the record at row with no message, as the grid's Ctrl+Delete does; the snapshot
// loses that row whatever the file held.
void DeleteRow(store::Table& t, int row) {
    const int before = t.RecordCount();
    t.MoveTo(row);
    ASSERT_NO_THROW(t.Delete());
    EXPECT_EQ(t.RecordCount(), before - 1);
    EXPECT_EQ(t.CurrentRow(), std::min(row, before - 2));
}

struct DeleteCase {
    const char* name;
    const char* schema;
    const char* others; // run on another connection after the open
    int row;
    const char* left; // the codes in the file afterwards
};

void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.name;
}

class DeleteByIdentity : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteByIdentity, DeletesOnlyTheRecordSeen) {
    const DeleteCase& c = GetParam();
    Components db(c.schema ? Q(c.schema) : QString());
    db.catalogue.Exec(SeedThreeRecords());
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    ASSERT_EQ(t.RecordCount(), 3);
    db.catalogue.Exec(Q(c.others));
    DeleteRow(t, c.row);
    EXPECT_EQ(CodesInFile(db.catalogue), Q(c.left));
}

const DeleteCase kDeletes[] = {
    {"AutoKeyUnchanged", kAutoKey, kNothing, 1, "100001 100003"},
    {"PlainKeyUnchanged", kPlainKey, kNothing, 1, "100001 100003"},
    {"NoKeyUnchanged", kNoKey, kNothing, 1, "100001 100003"},
    {"NoKeyUnchangedLastRow", kNoKey, kNothing, 2, "100001 100002"},
    // VACUUM renumbers the rows of a table without a key: found again by its values.
    {"AutoKeyVacuumed", kAutoKey, kDeleteFirstVacuum, 1, "100003"},
    {"PlainKeyVacuumed", kPlainKey, kDeleteFirstVacuum, 1, "100003"},
    {"NoKeyVacuumed", kNoKey, kDeleteFirstVacuum, 1, "100003"},
    {"NoKeyVacuumedLastRow", kNoKey, kDeleteFirstVacuum, 2, "100002"},
    // The record others deleted is gone; its old rowid now holds the next one.
    {"NoKeyVacuumedRecordGone", kNoKey, kDeleteFirstVacuum, 0, "100002 100003"},
    {"AutoKeyDeletedByOthers", kAutoKey, kSecondDeleted, 1, "100001 100003"},
    {"NoKeyDeletedByOthers", kNoKey, kSecondDeleted, 1, "100001 100003"},
    {"AutoKeyRowidTakenByAnother", kAutoKey, kDeleteLastInsertOther, 2, "100001 100002 200003*"},
    {"PlainKeyRowidTakenByAnother", kPlainKey, kDeleteLastInsertOther, 2, "100001 100002 200003*"},
    {"NoKeyRowidTakenByAnother", kNoKey, kDeleteLastInsertOther, 2, "100001 100002 200003*"},
    // A row that cannot be told from the record, picture size included, is taken for it.
    {"PlainKeyRowidTakenByALikeRecord", kPlainKey, kDeleteLastInsertAlike, 2, "100001 100002"},
    {"AutoKeyTwinThenVacuum", kAutoKey, kTwinThenVacuum, 1, "100002* 100003"},
    {"PlainKeyTwinThenVacuum", kPlainKey, kTwinThenVacuum, 1, "100002* 100003"},
    // Two rows that look alike: neither is deleted.
    {"NoKeyTwinThenVacuum", kNoKey, kTwinThenVacuum, 1, "100002 100002* 100003"},
    // A record changed by others is not the one the user saw: it stays as they left it.
    {"AutoKeyRenamed", kAutoKey, kRenamed, 1, "100001 100002 100003"},
    {"PlainKeyRenamed", kPlainKey, kRenamed, 1, "100001 100002 100003"},
    {"NoKeyRenamed", kNoKey, kRenamed, 1, "100001 100002 100003"},
    {"NoKeyRenamedThenVacuum", kNoKey,
     "UPDATE katalog SET name_tovara = 'renamed' WHERE CODE = "
     "'100002'; VACUUM;",
     1, "100001 100002 100003"},
    {"AutoKeyPictureGone", kAutoKey, kPictureGone, 1, "100001 100002 100003"},
    {"NoKeyPictureGone", kNoKey, kPictureGone, 1, "100001 100002 100003"},
    {"AutoKeyPictureResized", kAutoKey, kPictureResized, 1, "100001 100002 100003"},
    {"NoKeyPictureResized", kNoKey, kPictureResized, 1, "100001 100002 100003"},
    {"AutoKeyPictureReplacedBySameSize", kAutoKey, kPictureReplaced, 1, "100001 100003"},
    {"AutoKeyNeighbourOfRenamed", kAutoKey, kRenamed, 0, "100002 100003"},
};

INSTANTIATE_TEST_SUITE_P(Delete, DeleteByIdentity, ::testing::ValuesIn(kDeletes),
                         [](const auto& info) { return std::string(info.param.name); });

// Values of every kind find their record, by its rowid and, after a VACUUM, by its values.
struct ValueCase {
    const char* name;
    const char* set; // the second record's change before the open
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

class DeleteWithValue : public ::testing::TestWithParam<std::tuple<ValueCase, bool>> {};

TEST_P(DeleteWithValue, FindsTheRecord) {
    const auto& [value, vacuumed] = GetParam();
    Components db(Q(kNoKey));
    db.catalogue.Exec(SeedThreeRecords() + Q(" UPDATE katalog SET ") + Q(value.set) +
                      Q(" WHERE CODE = '100002';"));
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    ASSERT_EQ(t.RecordCount(), 3);
    db.catalogue.Exec(Q(vacuumed ? kDeleteFirstVacuum : kNothing));
    DeleteRow(t, 1);
    EXPECT_EQ(CodesInFile(db.catalogue), vacuumed ? Q("100003") : Q("100001 100003"));
}

const ValueCase kValues[] = {
    {"NoPicture", "foto = NULL"},
    {"EmptyPicture", "foto = X''"},
    {"TextInPicture", "foto = 'not a picture'"},
    {"NoName", "name_tovara = NULL"},
    {"EmptyName", "name_tovara = ''"},
    {"NameNotUtf8", "name_tovara = CAST(X'C328FF' AS TEXT)"},
    {"NameAsBytes", "name_tovara = X'00FF'"},
    {"WholeCost", "cost = 7"},
    {"FractionalCost", "cost = 0.1"},
    {"CostAsText", "cost = 'ask'"},
};

INSTANTIATE_TEST_SUITE_P(Delete, DeleteWithValue,
                         ::testing::Combine(::testing::ValuesIn(kValues), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Vacuumed" : "Unchanged");
                         });

// A record posted here is found again as the picture reader finds it: its picture by its size.
TEST(DeletePosted, AfterOthersVacuum) {
    Components db(Q(kNoKey));
    db.catalogue.Exec(SeedThreeRecords());
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    WriteRecord(t, "100004", Picture(2), "gif");
    t.Post();
    db.catalogue.Exec(Q(kDeleteFirstVacuum));
    DeleteRow(t, 3);
    EXPECT_EQ(CodesInFile(db.catalogue), Q("100002 100003"));
}

// Where the table has no rowid, the engine's refusal reaches the user as before.
TEST(DeleteWithoutRowid, RaisesTheEnginesMessage) {
    Components db(Q("CREATE TABLE katalog (CODE TEXT PRIMARY KEY, foto BLOB, ext TEXT, "
                    "name_tovara TEXT, cost REAL) WITHOUT ROWID;"));
    db.catalogue.Exec(SeedThreeRecords());
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    EXPECT_EQ(CaughtOf<store::DatabaseError>([&] { t.Delete(); }),
              (Caught{"no such column: rowid", SQLITE_ERROR}));
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_EQ(CodesInFile(db.catalogue), Q("100001 100002 100003"));
}

} // namespace
