// Pictures read from the file when asked, by the record's identity, while other connections
// delete, change, vacuum and insert.

#include "store/sqlite.h"
#include "three_records.h"

#include <sqlite3.h>

using namespace store_test;

namespace {

enum class Expect { Picture0, Picture1, Picture2, Zeros, NoPicture };

struct OnDemandCase {
    const char* name;
    const char* schema;
    const char* others; // run on another connection after the open
    int row;
    Expect expect;
};

void PrintTo(const OnDemandCase& c, std::ostream* os) {
    *os << c.name;
}

QByteArray Expected(Expect expect) {
    switch (expect) {
    case Expect::Picture0:
        return Picture(0);
    case Expect::Picture1:
        return Picture(1);
    case Expect::Picture2:
        return Picture(2);
    case Expect::Zeros:
        return QByteArray(kPictureBytes, '\0');
    case Expect::NoPicture:
        break;
    }
    return {};
}

class OnDemand : public ::testing::TestWithParam<OnDemandCase> {};

TEST_P(OnDemand, ReadsOnlyThatRecordsPicture) {
    const OnDemandCase& c = GetParam();
    Components db(c.schema ? Q(c.schema) : QString());
    db.catalogue.Exec(SeedThreeRecords());
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    ASSERT_EQ(t.RecordCount(), 3);
    store::Field& foto = t.FieldByName(Q("foto"));

    db.catalogue.Exec(Q(c.others));
    t.MoveTo(c.row);
    QByteArray stream("head");
    foto.SaveToStream(stream);
    EXPECT_EQ(stream, QByteArray("head") + Expected(c.expect));
    // The value reads the same; no picture is null, as the preview then sees it.
    const QVariant value = foto.AsVariant();
    if (c.expect == Expect::NoPicture) {
        EXPECT_FALSE(value.isValid());
    } else {
        EXPECT_EQ(value, QVariant(Expected(c.expect)));
    }
    // The grid still shows what the snapshot saw.
    EXPECT_TRUE(t.HasBytes(c.row, foto.Index()));
    EXPECT_EQ(t.Value(c.row, t.FieldByName(Q("CODE")).Index()),
              QVariant(QStringLiteral("10000%1").arg(c.row + 1)));
}

const OnDemandCase kOnDemand[] = {
    {"AutoKeyUnchanged", kAutoKey, kNothing, 1, Expect::Picture1},
    {"PlainKeyUnchanged", kPlainKey, kNothing, 1, Expect::Picture1},
    {"NoKeyUnchanged", kNoKey, kNothing, 1, Expect::Picture1},
    // VACUUM renumbers the rows of a table without a key: found again by its values.
    {"AutoKeyVacuumed", kAutoKey, kDeleteFirstVacuum, 1, Expect::Picture1},
    {"PlainKeyVacuumed", kPlainKey, kDeleteFirstVacuum, 1, Expect::Picture1},
    {"NoKeyVacuumed", kNoKey, kDeleteFirstVacuum, 1, Expect::Picture1},
    {"NoKeyVacuumedLastRow", kNoKey, kDeleteFirstVacuum, 2, Expect::Picture2},
    {"AutoKeyDeleted", kAutoKey, kSecondDeleted, 1, Expect::NoPicture},
    {"NoKeyDeleted", kNoKey, kSecondDeleted, 1, Expect::NoPicture},
    // Without AUTOINCREMENT the new row takes the deleted one's rowid.
    {"AutoKeyRowidTakenByAnother", kAutoKey, kDeleteLastInsertOther, 2, Expect::NoPicture},
    {"PlainKeyRowidTakenByAnother", kPlainKey, kDeleteLastInsertOther, 2, Expect::NoPicture},
    {"NoKeyRowidTakenByAnother", kNoKey, kDeleteLastInsertOther, 2, Expect::NoPicture},
    // A row that cannot be told from the record, picture size included, is taken for it.
    {"PlainKeyRowidTakenByALikeRecord", kPlainKey, kDeleteLastInsertAlike, 2, Expect::Zeros},
    {"AutoKeyTwinThenVacuum", kAutoKey, kTwinThenVacuum, 1, Expect::Picture1},
    {"PlainKeyTwinThenVacuum", kPlainKey, kTwinThenVacuum, 1, Expect::Picture1},
    // Rows that look alike count as one record: the first of them shows.
    {"NoKeyTwinThenVacuum", kNoKey, kTwinThenVacuum, 1, Expect::Picture1},
    {"AutoKeyPictureGone", kAutoKey, kPictureGone, 1, Expect::NoPicture},
    {"NoKeyPictureGone", kNoKey, kPictureGone, 1, Expect::NoPicture},
    {"AutoKeyPictureResized", kAutoKey, kPictureResized, 1, Expect::NoPicture},
    {"NoKeyPictureResized", kNoKey, kPictureResized, 1, Expect::NoPicture},
    {"AutoKeyPictureReplacedBySameSize", kAutoKey, kPictureReplaced, 1, Expect::Zeros},
    {"AutoKeyRenamed", kAutoKey, kRenamed, 1, Expect::NoPicture},
    {"NoKeyRenamed", kNoKey, kRenamed, 1, Expect::NoPicture},
    {"AutoKeyNeighbourUntouched", kAutoKey, kRenamed, 0, Expect::Picture0},
};

INSTANTIATE_TEST_SUITE_P(Pictures, OnDemand, ::testing::ValuesIn(kOnDemand),
                         [](const auto& info) { return std::string(info.param.name); });

// Where no rowid finds a record again, its picture stays in the snapshot, as every other value.
struct KeptCase {
    const char* name;
    const char* schema;
    const char* seeded; // the table that takes the rows
    const char* others;
};

void PrintTo(const KeptCase& c, std::ostream* os) {
    *os << c.name;
}

class KeptInSnapshot : public ::testing::TestWithParam<KeptCase> {};

TEST_P(KeptInSnapshot, ShowsThePictureSeenAtTheOpen) {
    const KeptCase& c = GetParam();
    Components db(Q(c.schema));
    db.catalogue.Exec(SeedThreeRecords().replace(Q("INTO katalog"), Q("INTO ") + Q(c.seeded)));
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    ASSERT_EQ(t.RecordCount(), 3);
    db.catalogue.Exec(Q(c.others));
    t.MoveTo(1);
    QByteArray stream;
    t.FieldByName(Q("foto")).SaveToStream(stream);
    EXPECT_EQ(stream, Picture(1));
}

const KeptCase kKept[] = {
    {"WithoutRowid",
     "CREATE TABLE katalog (CODE TEXT PRIMARY KEY, foto BLOB, ext TEXT, name_tovara TEXT, cost "
     "REAL) WITHOUT ROWID;",
     "katalog", "DELETE FROM katalog; VACUUM;"},
    {"View",
     "CREATE TABLE rows (CODE TEXT, foto BLOB, ext TEXT, name_tovara TEXT, cost REAL);"
     "CREATE VIEW katalog AS SELECT * FROM rows;",
     "rows", "DELETE FROM rows; VACUUM;"},
};

INSTANTIATE_TEST_SUITE_P(Pictures, KeptInSnapshot, ::testing::ValuesIn(kKept),
                         [](const auto& info) { return std::string(info.param.name); });

// The record's text is matched as stored, also where it is not valid UTF-8.
TEST(StoredPicture, IsFoundByATextThatIsNotUtf8) {
    Components db;
    db.catalogue.Exec(SeedThreeRecords() + Q(" UPDATE katalog SET name_tovara = "
                                             "CAST(X'C328FF' AS TEXT) WHERE CODE = '100002';"));
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    t.MoveTo(1);
    QByteArray stream;
    t.FieldByName(Q("foto")).SaveToStream(stream);
    EXPECT_EQ(stream, Picture(1));
}

TEST(PostedPicture, IsReadBackFromTheFileAfterOthersVacuum) {
    Components db;
    db.catalogue.Exec(SeedThreeRecords());
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    WriteRecord(t, "100004", Picture(2), "gif");
    t.Post();
    db.catalogue.Exec(Q("DELETE FROM katalog WHERE CODE = '100001'; VACUUM;"));
    QByteArray stream;
    t.FieldByName(Q("foto")).SaveToStream(stream);
    EXPECT_EQ(t.CurrentRow(), 3);
    EXPECT_EQ(stream, Picture(2));
}

// With the picture behind every other column, reading the other columns needs none of the
// pictures' pages: the open reads the rows' own pages only.
TEST(Opening, ReadsNoPicture) {
    Components db(Q("CREATE TABLE katalog (id INTEGER PRIMARY KEY, CODE TEXT, ext TEXT, "
                    "name_tovara TEXT, cost REAL, foto BLOB);"));
    db.catalogue.Exec(Q("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                        "i < 100) INSERT INTO katalog (CODE, ext, name_tovara, cost, foto) "
                        "SELECT printf('%06d', i), 'jpg', 'name', i, randomblob(40000) FROM n;"));
    db.ADOConnection1.Open();
    sqlite3* handle = db.ADOConnection1.Handle();
    int before = 0;
    int highwater = 0;
    sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_MISS, &before, &highwater, 0);
    db.ADOTable1.SetActive(true);
    int after = 0;
    sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_MISS, &after, &highwater, 0);
    ASSERT_EQ(db.ADOTable1.RecordCount(), 100);
    // 100 pictures of 40,000 bytes fill about a thousand pages; the rows' own cells, a tenth.
    const qint64 pages = db.catalogue.Rows(Q("PRAGMA page_count")).at(0).at(0).toLongLong();
    EXPECT_GT(pages, 900);
    EXPECT_LT(after - before, pages / 5);
    EXPECT_TRUE(db.ADOTable1.HasBytes(99, 5));
    EXPECT_EQ(db.ADOTable1.Value(99, 5).toByteArray().size(), 40000);
}

} // namespace
