/*
 * Checks the table component over a real catalogue file: its states, its refusals, the pending
 * record, fields, picture streams, the connection and the listeners. A record passes through
 * Append, writes to its fields and Post; until it is posted it exists in the table alone. Many
 * tests therefore compare two views, the rows the table shows and the rows that the catalogue
 * object reads from the file. State changes and failures are case tables, each run by one test
 * body, while the later tests follow single scenarios step by step.
 */
#include "store/sqlite.h"
#include "store_fixture.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <sqlite3.h>

using namespace store_test;
using store::TableChange;
using store::TableState;

namespace {

// The two rows take indexes 0 and 1, so a record appended to a seeded table is row 2.
const char* const kSeedTwoRows =
    "INSERT INTO katalog (CODE, ext) VALUES ('100001', 'jpg'), ('100002', 'gif');";

// ---- state transitions -------------------------------------------------------------------

struct TransitionCase {
    const char* name;
    bool seeded; // two rows stored before the table opens
    // Runs on a table that is already open, so a case starts from Browsing.
    std::function<void(store::Table&)> steps;
    TableState state;
    int records;   // as the grid counts them
    qint64 stored; // rows in the file afterwards
    // Zero-based; -1 when the table has no current row.
    int current;
};

void PrintTo(const TransitionCase& c, std::ostream* os) {
    *os << c.name;
}

class Transition : public ::testing::TestWithParam<TransitionCase> {};

// RecordCount includes the pending record and the file's count does not. AppendBehindLastRow shows
// both: 3 records in the table, 2 stored.
TEST_P(Transition, EndsInExpectedState) {
    const TransitionCase& c = GetParam();
    Components db;
    if (c.seeded) {
        // Has to come before the table opens, because the rows are read at opening.
        db.catalogue.Exec(Q(kSeedTwoRows));
    }
    db.ADOTable1.SetActive(true);
    c.steps(db.ADOTable1);
    EXPECT_EQ(db.ADOTable1.State(), c.state);
    EXPECT_EQ(db.ADOTable1.RecordCount(), c.records);
    EXPECT_EQ(db.ADOTable1.CurrentRow(), c.current);
    EXPECT_EQ(db.catalogue.Count(), c.stored);
}

// The rule behind most cases is that a pending record with a written field is stored when the
// table moves on, while an untouched one is dropped. Cancel, Delete and closing discard it in
// either case. After the steps come the state, the table's count, the file's count and the current
// row.
const TransitionCase kTransitions[] = {
    {"OpenEmpty", false, [](store::Table&) {}, TableState::Browsing, 0, 0, -1},
    {"OpenSeeded", true, [](store::Table&) {}, TableState::Browsing, 2, 2, 0},
    {"AppendOnEmpty", false, [](store::Table& t) { t.Append(); }, TableState::Inserting, 1, 0, 0},
    {"AppendBehindLastRow", true, [](store::Table& t) { t.Append(); }, TableState::Inserting, 3, 2,
     2},
    {"Post", false,
     [](store::Table& t) {
         WriteRecord(t, "123456");
         t.Post();
     },
     TableState::Browsing, 1, 1, 0},
    {"PostUnwrittenStoresAnEmptyRow", false,
     [](store::Table& t) {
         // An explicit Post stores even a record without a single written field, whereas Append or
         // MoveTo would drop it.
         t.Append();
         t.Post();
     },
     TableState::Browsing, 1, 1, 0},
    {"AppendStoresModifiedPending", false,
     [](store::Table& t) {
         WriteRecord(t, "123456");
         // The second Append first posts the modified record, which leaves one row stored and a
         // new one pending: 2 records, 1 in the file.
         t.Append();
     },
     TableState::Inserting, 2, 1, 1},
    {"AppendDiscardsUnmodifiedPending", false,
     [](store::Table& t) {
         t.Append();
         // The first record was untouched, so it gives way to the second and the count stays at 1.
         t.Append();
     },
     TableState::Inserting, 1, 0, 0},
    {"NullWriteCountsAsModified", false,
     [](store::Table& t) {
         t.Append();
         // The value does not matter, only that a write took place: null marks the record as
         // modified, so the next Append stores it.
         t.FieldByName(Q("ext")).SetAsVariant(QVariant());
         t.Append();
     },
     TableState::Inserting, 2, 1, 1},
    {"EmptyLoadCountsAsModified", false,
     [](store::Table& t) {
         t.Append();
         // An empty stream likewise counts as a write, although it leaves the field without bytes.
         t.FieldByName(Q("foto")).LoadFromStream(QByteArray());
         t.Append();
     },
     TableState::Inserting, 2, 1, 1},
    {"CancelDiscards", true,
     [](store::Table& t) {
         WriteRecord(t, "123456");
         // The pending record was row 2. After Cancel the last remaining row, 1, is current, not
         // row 0 where the table stood before the append.
         t.Cancel();
     },
     TableState::Browsing, 2, 2, 1},
    {"DeleteOnPendingDiscards", false,
     [](store::Table& t) {
         WriteRecord(t, "123456");
         // Only the pending record is dropped and nothing is deleted from the file, which never
         // held it.
         t.Delete();
     },
     TableState::Browsing, 0, 0, -1},
    {"MoveOffModifiedStores", true,
     [](store::Table& t) {
         WriteRecord(t, "123456");
         // Leaving the record posts it before the move, so the file has 3 rows and row 0 is
         // current.
         t.MoveTo(0);
     },
     TableState::Browsing, 3, 3, 0},
    {"MoveOffUnmodifiedDiscards", true,
     [](store::Table& t) {
         t.Append();
         t.MoveTo(0);
     },
     TableState::Browsing, 2, 2, 0},
    {"MoveWithinPendingKeepsIt", true,
     [](store::Table& t) {
         WriteRecord(t, "123456");
         // Row 2 is the pending record itself, so this move leaves nothing behind and must not
         // post.
         t.MoveTo(2);
     },
     TableState::Inserting, 3, 2, 2},
    {"CloseDiscardsPending", true,
     [](store::Table& t) {
         WriteRecord(t, "123456");
         // Closing drops even a modified record, unlike moving off it. The closed table reports 0
         // records and no current row while the file keeps its 2.
         t.SetActive(false);
     },
     TableState::Closed, 0, 2, -1},
    {"ReopenReadsSnapshot", true,
     [](store::Table& t) {
         t.SetActive(false);
         t.SetActive(true);
     },
     TableState::Browsing, 2, 2, 0},
    {"DeleteFirstRowFollowingBecomesCurrent", true,
     [](store::Table& t) {
         t.MoveTo(0);
         // The row that followed slides into index 0, so the current index stays the same.
         t.Delete();
     },
     TableState::Browsing, 1, 1, 0},
    {"DeleteLastRowPrecedingBecomesCurrent", true,
     [](store::Table& t) {
         t.MoveTo(1);
         // Nothing follows the deleted row, so the index falls back from 1 to 0.
         t.Delete();
     },
     TableState::Browsing, 1, 1, 0},
    {"DeleteOnlyRowLeavesNoCurrent", false,
     [](store::Table& t) {
         WriteRecord(t, "123456");
         t.Post();
         t.Delete();
     },
     TableState::Browsing, 0, 0, -1},
};

INSTANTIATE_TEST_SUITE_P(Table, Transition, ::testing::ValuesIn(kTransitions),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- failures ----------------------------------------------------------------------------

enum class Raised { Database, InvalidCast, Ole, VariantCast };

// One refused operation: the schema and condition it needs, the exception expected, and what must
// be unchanged afterwards.
struct FailureCase {
    const char* name;
    const char* schema;                                        // nullptr: the catalogue's own
    std::function<bool(test_support::TempCatalogue&)> prepare; // false: cannot run here
    // Receives a table that is still closed; an action that needs it open calls Open first.
    std::function<void(Components&)> action;
    Raised raised;
    const char* message;
    int extendedCode; // kOwn: the store refused without asking the engine
    TableState stateAfter;
    qint64 storedAfter; // -1: no file to count
};

constexpr int kOwn = store::StoreError::kNotFromEngine;

// CaughtOf catches only the type it is given and what derives from it. An exception of another
// type escapes and fails the test, and no exception at all gives nullopt, which matches no
// expected error.
std::optional<Caught> RaisedError(Raised kind, const std::function<void()>& call) {
    switch (kind) {
    case Raised::Database:
        return CaughtOf<store::DatabaseError>(call);
    case Raised::InvalidCast:
        return CaughtOf<store::InvalidCast>(call);
    case Raised::Ole:
        return CaughtOf<store::OleException>(call);
    case Raised::VariantCast:
        return CaughtOf<store::VariantTypeCastError>(call);
    }
    return std::nullopt;
}

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class Failure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failure, RaisesMessageAndKeepsState) {
    const FailureCase& c = GetParam();
    // Without a schema of its own the case passes an empty string, for which Components builds the
    // default catalogue.
    Components db(c.schema ? Q(c.schema) : QString());
    try {
        // Stores one row before the condition is made, so that a storedAfter of 1 means the
        // refused action neither added nor removed anything.
        db.catalogue.Exec(Q("INSERT INTO katalog (CODE) VALUES ('100001');"));
    } catch (const std::runtime_error&) {
        // A schema without a writable katalog has nothing to keep.
    }
    // Runs after the insert because it may delete, overwrite or write-protect the file, and the
    // insert would then fail.
    if (c.prepare && !c.prepare(db.catalogue)) {
        GTEST_SKIP() << "the file system cannot make this condition";
    }
    // Message and extended code are compared as one value, so a right text with a wrong code fails
    // too.
    EXPECT_EQ(RaisedError(c.raised, [&] { c.action(db); }), (Caught{c.message, c.extendedCode}));
    EXPECT_EQ(db.ADOTable1.State(), c.stateAfter);
    // The cases with -1 leave no katalog table behind that could be counted.
    if (c.storedAfter >= 0) {
        EXPECT_EQ(db.catalogue.Count(), c.storedAfter);
    }
}

// Serves as the whole action where opening itself must fail, and as the first step elsewhere. The
// connection is opened along with the table.
void Open(Components& db) {
    db.ADOTable1.SetActive(true);
}

// Has the usual columns, but CODE may not be null, so a record posted without it is refused by the
// engine itself.
const char* const kNotNullCode =
    "CREATE TABLE katalog (id INTEGER PRIMARY KEY, CODE TEXT NOT NULL, foto BLOB, ext TEXT, "
    "name_tovara TEXT, cost REAL);";

// Cases with kOwn are refused by the store before any SQL runs; the others carry the engine's own
// message and extended code. A null schema selects the default catalogue and a null prepare means
// that there is nothing to arrange.
const FailureCase kFailures[] = {
    {"MissingFile", nullptr, [](test_support::TempCatalogue& c) { return QFile::remove(c.Path()); },
     Open, Raised::Ole, "unable to open database file", SQLITE_CANTOPEN, TableState::Closed, -1},
    {"NotADatabase", nullptr,
     [](test_support::TempCatalogue& c) {
         QFile file(c.Path());
         // Overwrites the catalogue with 4096 letters x, so no SQLite header is left. A short
         // write returns false and skips the case.
         return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                file.write(QByteArray(4096, 'x')) == 4096;
     },
     Open, Raised::Ole, "file is not a database", SQLITE_NOTADB, TableState::Closed, -1},
    {"NoTableKatalog", "CREATE TABLE other (x);", nullptr, Open, Raised::Ole,
     "no such table: katalog", SQLITE_ERROR, TableState::Closed, -1},
    {"AppendOnClosed", nullptr, nullptr, [](Components& db) { db.ADOTable1.Append(); },
     Raised::Database, "ADOTable1: Cannot perform this operation on a closed dataset", kOwn,
     TableState::Closed, 1},
    {"FieldByNameOnClosed", nullptr, nullptr,
     [](Components& db) { db.ADOTable1.FieldByName(Q("foto")); }, Raised::Database,
     "ADOTable1: Field 'foto' not found", kOwn, TableState::Closed, 1},
    {"FieldByNameMisspelt", nullptr, nullptr,
     [](Components& db) {
         // The table must be open here: while closed it has no fields, and even a correct name
         // such as foto is reported as not found.
         Open(db);
         db.ADOTable1.FieldByName(Q("Fotto"));
     },
     Raised::Database, "ADOTable1: Field 'Fotto' not found", kOwn, TableState::Browsing, 1},
    {"PostOnClosed", nullptr, nullptr, [](Components& db) { db.ADOTable1.Post(); },
     Raised::Database, "ADOTable1: Dataset not in edit or insert mode", kOwn, TableState::Closed,
     1},
    {"PostWhileBrowsing", nullptr, nullptr,
     [](Components& db) {
         Open(db);
         db.ADOTable1.Post();
     },
     Raised::Database, "ADOTable1: Dataset not in edit or insert mode", kOwn, TableState::Browsing,
     1},
    {"WriteWhileBrowsing", nullptr, nullptr,
     [](Components& db) {
         Open(db);
         db.ADOTable1.FieldByName(Q("CODE")).SetAsVariant(Q("123456"));
     },
     Raised::Database, "ADOTable1: Dataset not in edit or insert mode", kOwn, TableState::Browsing,
     1},
    {"LoadWhileBrowsing", nullptr, nullptr,
     [](Components& db) {
         Open(db);
         db.ADOTable1.FieldByName(Q("foto")).LoadFromStream(QByteArray("GIF89a"));
     },
     Raised::Database, "ADOTable1: Dataset not in edit or insert mode", kOwn, TableState::Browsing,
     1},
    {"InvalidValueCheckedBeforeState", nullptr, nullptr,
     [](Components& db) {
         // The space keeps this text from being a number for the REAL column. The table is
         // browsing, so the state error would appear instead if the state were checked first.
         Open(db);
         db.ADOTable1.FieldByName(Q("cost")).SetAsVariant(Q("12 345"));
     },
     Raised::Database, "Invalid value for field 'cost'", kOwn, TableState::Browsing, 1},
    {"WriteKeyColumn", nullptr, nullptr,
     [](Components& db) {
         Open(db);
         // Makes writing permitted in general, so the refusal below can only come from the key
         // column.
         db.ADOTable1.Append();
         // Asked for as ID, yet the message names the column as it was declared, id.
         db.ADOTable1.FieldByName(Q("ID")).SetAsVariant(7);
     },
     Raised::Database, "Field 'id' cannot be modified", kOwn, TableState::Inserting, 1},
    {"LoadReadOnlyField",
     "CREATE TABLE katalog (CODE TEXT, foto BLOB GENERATED ALWAYS AS (CAST(CODE AS BLOB)), "
     "ext TEXT, name_tovara TEXT, cost REAL);",
     nullptr,
     [](Components& db) {
         Open(db);
         db.ADOTable1.Append();
         // A generated column is computed by the engine and cannot be written. The refusal leaves
         // the pending record in place.
         db.ADOTable1.FieldByName(Q("foto")).LoadFromStream(QByteArray("GIF89a"));
     },
     Raised::Database, "ADOTable1: Field 'foto' cannot be modified", kOwn, TableState::Inserting,
     1},
    {"FotoNotBlob",
     "CREATE TABLE katalog (CODE TEXT, foto TEXT, ext TEXT, name_tovara TEXT, cost REAL);", nullptr,
     [](Components& db) {
         Open(db);
         // CODE is written first and accepted; the error comes from loading the picture into a
         // column declared TEXT, so the record is still pending.
         WriteRecord(db.ADOTable1, "123456", QByteArray("GIF89a"));
     },
     Raised::InvalidCast, "Invalid class typecast", kOwn, TableState::Inserting, 1},
    {"ReadOnlyFile", nullptr, [](test_support::TempCatalogue& c) { return c.MakeReadOnly(); },
     [](Components& db) {
         Open(db);
         // A write-protected file opens without complaint and shows its rows; the refusal comes
         // with the first attempt to add one.
         db.ADOTable1.Append();
     },
     Raised::Database, "ADOTable1: Cannot modify a read-only dataset", kOwn, TableState::Browsing,
     1},
    {"ReadOnlyView",
     "CREATE TABLE rows (CODE TEXT, foto BLOB, ext TEXT, name_tovara TEXT, cost REAL);"
     "CREATE VIEW katalog AS SELECT * FROM rows;"
     "CREATE TRIGGER seed INSTEAD OF INSERT ON katalog BEGIN INSERT INTO rows (CODE) "
     "VALUES (new.CODE); END;",
     nullptr,
     [](Components& db) {
         // The trigger was there only to let the test's first insert through the view. Once it is
         // dropped the view takes no inserts, and the table must notice that when it opens.
         db.catalogue.Exec(Q("DROP TRIGGER seed;"));
         Open(db);
         db.ADOTable1.Append();
     },
     Raised::Database, "ADOTable1: Cannot modify a read-only dataset", kOwn, TableState::Browsing,
     1},
    {"PostRefusedByNotNull", kNotNullCode, nullptr,
     [](Components& db) {
         Open(db);
         db.ADOTable1.Append();
         db.ADOTable1.FieldByName(Q("ext")).SetAsVariant(Q("jpg"));
         // CODE was left out, so the engine refuses the insert. The table stays in Inserting,
         // which leaves the user's values to correct and post again.
         db.ADOTable1.Post();
     },
     Raised::Database, "NOT NULL constraint failed: katalog.CODE", SQLITE_CONSTRAINT_NOTNULL,
     TableState::Inserting, 1},
    // A trigger's FAIL keeps what its statement did so far; the refused post must not.
    {"PostRefusedByAnAfterInsertTriggerFail",
     "CREATE TABLE katalog (CODE TEXT, foto BLOB, ext TEXT, name_tovara TEXT, cost REAL);"
     "CREATE TRIGGER refuse AFTER INSERT ON katalog WHEN NEW.CODE = '999999' BEGIN SELECT "
     "RAISE(FAIL, 'code refused'); END;",
     nullptr,
     [](Components& db) {
         Open(db);
         // The trigger fires for 999999 only, so the test's first insert of 100001 passed it.
         WriteRecord(db.ADOTable1, "999999");
         db.ADOTable1.Post();
     },
     Raised::Database, "code refused", SQLITE_CONSTRAINT_TRIGGER, TableState::Inserting, 1},
    {"PostRefusesAValueTooBig", nullptr, nullptr,
     [](Components& db) {
         Open(db);
         // Lowers the limit on the table's own connection once the rows have been read; the
         // 2000-byte picture then exceeds the 1000 allowed.
         sqlite3_limit(db.ADOConnection1.Handle(), SQLITE_LIMIT_LENGTH, 1000);
         WriteRecord(db.ADOTable1, "123456", QByteArray(2000, 'x'), "jpg");
         db.ADOTable1.Post();
     },
     Raised::Database, "string or blob too big", SQLITE_TOOBIG, TableState::Inserting, 1},
    {"AppendRefusedByCheck",
     "CREATE TABLE katalog (CODE TEXT CONSTRAINT six_digits CHECK (length(CODE) = 6), foto "
     "BLOB, ext TEXT, name_tovara TEXT, cost REAL);",
     nullptr,
     [](Components& db) {
         Open(db);
         WriteRecord(db.ADOTable1, "12345");
         // This second Append is what fails: it has to store the modified record first, and 12345
         // has five characters where the check wants six. No new record is begun.
         db.ADOTable1.Append();
     },
     Raised::Database, "CHECK constraint failed: six_digits", SQLITE_CONSTRAINT_CHECK,
     TableState::Inserting, 1},
    {"ExtNullAsText", nullptr, nullptr,
     [](Components& db) {
         // Leaves the table without a current row, so ext reads as null, which VariantToText
         // refuses to turn into text.
         db.catalogue.Exec(Q("DELETE FROM katalog;"));
         Open(db);
         store::VariantToText(db.ADOTable1.FieldByName(Q("ext")).AsVariant());
     },
     Raised::VariantCast, "Could not convert variant of type (Null) into type (OleStr)", kOwn,
     TableState::Browsing, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, Failure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the pending record ------------------------------------------------------------------

TEST(PendingRecord, RefusedPostKeepsEveryValueAndALaterPostStoresIt) {
    Components db(Q(kNotNullCode));
    db.ADOTable1.SetActive(true);
    store::Table& t = db.ADOTable1;
    t.Append();
    // The length is given because the bytes are binary: 2 marker bytes and the 7 letters of
    // picture make 9.
    t.FieldByName(Q("foto")).LoadFromStream(QByteArray("\xFF\xD8picture", 9));
    t.FieldByName(Q("ext")).SetAsVariant(Q("jpg"));
    // CODE has not been written yet, and this schema does not allow it to be null.
    EXPECT_THROW(t.Post(), store::DatabaseError);
    EXPECT_THROW(t.Append(), store::DatabaseError); // every Append fails the same way
    ASSERT_EQ(t.State(), TableState::Inserting);
    EXPECT_TRUE(t.Modified());
    // The pending values must still be readable after two refusals, or the user would have to
    // enter them again.
    EXPECT_EQ(t.FieldByName(Q("ext")).AsVariant(), QVariant(Q("jpg")));

    // Supplies only the missing value; the picture and ext must come from the record that was
    // refused.
    t.FieldByName(Q("CODE")).SetAsVariant(Q("654321"));
    t.Post();
    const auto rows = db.catalogue.KatalogRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1], QVariant(Q("654321")));
    EXPECT_EQ(rows[0][2], QVariant(QByteArray("\xFF\xD8picture", 9)));
    EXPECT_EQ(rows[0][3], QVariant(Q("jpg")));
}

// Uses a schema in which the engine changes what it is given, so a table that merely echoed the
// written values would fail. The row shown after Post has to match the file.
TEST(PendingRecord, PostHandsOverOnlyWrittenFieldsAndShowsWhatTheEngineKept) {
    // CODE is INTEGER so that text gets converted, name_tovara has a default, and note has no type
    // and keeps what it receives.
    Components db(Q("CREATE TABLE katalog (id INTEGER PRIMARY KEY AUTOINCREMENT, CODE INTEGER, "
                    "foto BLOB, ext TEXT, name_tovara TEXT DEFAULT 'unnamed', cost REAL, "
                    "note);"));
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    const QByteArray picture(10 * 1024, '\x7F');
    // The empty ext is passed as "" and not as a null pointer, so it is written as empty text.
    // Name_tovara stays unwritten: handing over NULL for it would suppress the default.
    WriteRecord(t, "012345", picture, "");
    t.FieldByName(Q("cost")).SetAsVariant(1234.5);
    t.FieldByName(Q("note")).SetAsVariant(Q("kept as text"));
    t.Post();
    // Once stored, the picture is the file's: the table holds no reference to the bytes.
    EXPECT_TRUE(picture.isDetached());

    // The snapshot row as the engine stored it: key numbered, default filled, conversions.
    const std::vector<QVariant> expected = {QVariant(qint64(1)),        QVariant(qint64(12345)),
                                            QVariant(picture),          QVariant(Q("")),
                                            QVariant(Q("unnamed")),     QVariant(1234.5),
                                            QVariant(Q("kept as text"))};
    // Stops the test on a mismatch, since the loop below uses the column number as an index into
    // expected.
    ASSERT_EQ(t.FieldCount(), int(expected.size()));
    for (int column = 0; column < t.FieldCount(); ++column) {
        EXPECT_EQ(t.Value(0, column), expected[size_t(column)]) << column;
    }
    // The same list is compared with the file, so the table and the file must agree in every
    // column.
    EXPECT_EQ(db.catalogue.KatalogRows().at(0), expected);
    // Empty text is a value, not null.
    EXPECT_TRUE(t.Value(0, 3).isValid());
}

// A trigger may change the row after the insert: the snapshot shows the row as the trigger left
// it, the next post included.
TEST(PendingRecord, PostShowsTheRowAsAnAfterInsertTriggerLeftIt) {
    Components db(Q("CREATE TABLE katalog (id INTEGER PRIMARY KEY AUTOINCREMENT, CODE TEXT, "
                    "foto BLOB, ext TEXT, name_tovara TEXT, cost REAL);"
                    "CREATE TRIGGER mark AFTER INSERT ON katalog BEGIN UPDATE katalog SET "
                    "name_tovara = 'marked ' || NEW.CODE, cost = NEW.cost * 2 WHERE id = NEW.id; "
                    "END;"));
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    // Two posts, because the second must pick up its own row and not the first one again.
    for (const char* code : {"100001", "100002"}) {
        WriteRecord(t, code, QByteArray("\xFF\xD8", 2), "jpg");
        t.FieldByName(Q("name_tovara")).SetAsVariant(Q("plain"));
        t.FieldByName(Q("cost")).SetAsVariant(10.5);
        t.Post();
    }
    ASSERT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.Value(1, 0), QVariant(qint64(2)));
    // The written value "plain" was replaced by the trigger, which runs after the insert; a row
    // captured at insert time would still show it.
    EXPECT_EQ(t.Value(1, 4), QVariant(Q("marked 100002")));
    // The trigger doubles the written 10.5.
    EXPECT_EQ(t.Value(1, 5), QVariant(21.0));
    // The trigger leaves the picture alone, so it has to come back unchanged.
    EXPECT_EQ(t.Value(1, 2), QVariant(QByteArray("\xFF\xD8", 2)));
    EXPECT_EQ(db.catalogue.KatalogRows().at(1)[4], t.Value(1, 4));
}

TEST(PendingRecord, TextColumnTakesNumbersAsText) {
    Components db;
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    t.Append();
    // Written as an integer but read back after Post as the text 123456, because the column is
    // declared TEXT.
    t.FieldByName(Q("CODE")).SetAsVariant(123456);
    t.FieldByName(Q("name_tovara")).SetAsVariant(1234.5);
    t.Post();
    EXPECT_EQ(t.FieldByName(Q("CODE")).AsVariant(), QVariant(Q("123456")));
    EXPECT_EQ(t.FieldByName(Q("name_tovara")).AsVariant(), QVariant(Q("1234.5")));
}

// ---- fields ------------------------------------------------------------------------------

TEST(Fields, MadePerColumnInOrderAndFoundWithoutRegardToCase) {
    Components db;
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    const char* names[] = {"id", "CODE", "foto", "ext", "name_tovara", "cost"};
    ASSERT_EQ(t.FieldCount(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(t.Fields(i).FieldName(), Q(names[i]));
        // Only the key column, at index 0, is read-only.
        EXPECT_EQ(t.Fields(i).ReadOnly(), i == 0);
        EXPECT_EQ(t.Fields(i).IsBlob(), i == 2);
    }
    EXPECT_EQ(t.Fields(2).DataTypeName(), Q("Blob"));
    for (const char* spelling : {"CODE", "code", "Code"}) {
        // Compares addresses: every spelling must lead to the one Field object that the table
        // holds, not to an equal copy.
        EXPECT_EQ(&t.FieldByName(Q(spelling)), &t.Fields(1)) << spelling;
    }
}

// ---- picture streams ---------------------------------------------------------------------

TEST(PictureStream, LoadTakesTheWholeStreamAndEmptyGivesNull) {
    Components db;
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    // The reference is kept across the posts and moves below; the field belongs to the table and
    // reads whichever row is current.
    store::Field& foto = t.FieldByName(Q("foto"));
    // Contains zero bytes, so the length 10 is given; without it the array would end at the first
    // zero.
    const QByteArray gif("GIF89a\x01\x00\x01\x00", 10);

    WriteRecord(t, "100001", gif, "gif");
    t.Post();
    // WriteRecord skips the picture for a null array, so the next line loads an empty, non-null
    // one explicitly.
    WriteRecord(t, "100002", QByteArray(), "jpg");
    t.FieldByName(Q("foto")).LoadFromStream(QByteArray(""));
    t.Post();

    EXPECT_TRUE(t.HasBytes(0, foto.Index()));
    EXPECT_FALSE(t.HasBytes(1, foto.Index()));
    t.MoveTo(0);
    QByteArray stream("head");
    // Row 0 is current, so its 10 bytes are added behind the 4 already in the stream.
    foto.SaveToStream(stream);
    EXPECT_EQ(stream, QByteArray("head") + gif); // written at the stream's position
    t.MoveTo(1);
    // An empty picture is kept as null and not as an empty blob, in the table as well as in the
    // file.
    EXPECT_FALSE(t.Value(1, foto.Index()).isValid());
    QByteArray empty;
    foto.SaveToStream(empty);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(db.catalogue.KatalogRows().at(1).at(2), QVariant());
}

TEST(PictureStream, NoCurrentRecord) {
    Components db;
    // The catalogue is empty, so the table opens in Browsing with no current row.
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    store::Field& foto = t.FieldByName(Q("foto"));

    // Reading gives nothing: no bytes, a null ext.
    QByteArray stream;
    foto.SaveToStream(stream);
    EXPECT_TRUE(stream.isEmpty());
    EXPECT_FALSE(t.FieldByName(Q("ext")).AsVariant().isValid());

    // Loading reports through the table and returns; without a reporter it throws.
    std::vector<std::string> reported;
    t.SetErrorReporter([&](const std::exception& e) { reported.emplace_back(e.what()); });
    // With nothing to load and no record to load into, the call does nothing, and not even the
    // reporter hears of it.
    foto.LoadFromStream(QByteArray());
    EXPECT_TRUE(reported.empty());
    foto.LoadFromStream(QByteArray("GIF89a"));
    // Exactly one report, from the second call: the empty load before it added none.
    EXPECT_EQ(reported, std::vector<std::string>{"ADOTable1: Dataset not in edit or insert mode"});
    EXPECT_EQ(t.State(), TableState::Browsing);
    EXPECT_EQ(db.catalogue.Count(), 0);

    // Takes the reporter away, after which the same failure reaches the caller as an exception.
    t.SetErrorReporter(nullptr);
    EXPECT_THROW(foto.LoadFromStream(QByteArray("GIF89a")), store::DatabaseError);
}

// ---- connection --------------------------------------------------------------------------

TEST(Connection, ResolvesTheFileAgainstTheWorkingDirectory) {
    test_support::TempCatalogue catalogue;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(catalogue.Dir()));
    // Given no path, so the file is looked up in the working directory, which is the catalogue's
    // folder at this moment.
    store::Connection ADOConnection1;
    store::Table ADOTable1(ADOConnection1);
    ADOTable1.SetActive(true); // opens the connection first
    // Put back as soon as the file is open, so that later tests in this process do not run in a
    // folder that is about to vanish.
    QDir::setCurrent(previous);
    EXPECT_TRUE(ADOConnection1.Connected());
    // WAL mode is recorded in the database file, so a query made through the catalogue object can
    // see it.
    EXPECT_EQ(catalogue.Rows(Q("PRAGMA journal_mode")).at(0).at(0), QVariant(Q("wal")));
    ADOConnection1.Close(); // closes the table with it
    EXPECT_EQ(ADOTable1.State(), TableState::Closed);
}

// ---- change notifications ----------------------------------------------------------------

TEST(Notifications, FollowAppendWritePostAndClose) {
    Components db;
    store::Table& t = db.ADOTable1;
    std::vector<std::pair<TableChange::Kind, int>> seen;
    // Notes the kind and row of a notification as it arrives, so the order can be compared as a
    // whole.
    const int id = t.AddListener([&](const TableChange& c) { seen.emplace_back(c.kind, c.row); });
    t.SetActive(true);
    WriteRecord(t, "123456");
    t.Post();
    t.Append();
    t.Cancel();
    t.SetActive(false);
    // The table opens once more after this; a listener still registered would add a further Opened
    // and spoil the comparison.
    t.RemoveListener(id);
    t.SetActive(true);
    using K = TableChange::Kind;
    // Opening gives the first two entries, WriteRecord the next three with one ValueChanged for
    // its single field, and Post the two after that. The untouched second record appears as row 1,
    // is discarded by Cancel, and row 0 becomes current again. Closing is told once, with no
    // CurrentChanged after it.
    const std::vector<std::pair<K, int>> expected = {
        {K::Opened, -1},          {K::CurrentChanged, -1}, {K::RowInserted, 0},
        {K::CurrentChanged, 0},   {K::ValueChanged, 0},    {K::RowStored, 0},
        {K::CurrentChanged, 0},   {K::RowInserted, 1},     {K::CurrentChanged, 1},
        {K::PendingDiscarded, 1}, {K::CurrentChanged, 0},  {K::Closed, -1}};
    EXPECT_EQ(seen, expected);
}

// A listener may remove itself or another, or add one, while it is being told.
TEST(Notifications, ListenersRemovedOrAddedWhileTold) {
    std::vector<std::string> heard; // outlives the table, which tells its closing too
    Components db;
    store::Table& t = db.ADOTable1;
    // Declared before the listeners because the first one uses both ids through references, and
    // they are assigned only when AddListener returns.
    int first = 0;
    int second = 0;
    first = t.AddListener([&](const TableChange&) {
        heard.emplace_back("first");
        // The listener removes itself while it is running and goes on using its captures, so the
        // table must keep the function alive until the call returns.
        t.RemoveListener(first);
        // The second listener has not been told of Opened yet and must not be told any more,
        // although it was registered when the round began.
        t.RemoveListener(second);
        t.AddListener([&](const TableChange&) { heard.emplace_back("added"); });
    });
    second = t.AddListener([&](const TableChange&) { heard.emplace_back("second"); });
    t.SetActive(true); // Opened, then CurrentChanged
    // The first listener hears Opened and is gone. The added one missed that round and hears only
    // CurrentChanged, so the list has two entries and no "second".
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "added"}));
}

} // namespace
