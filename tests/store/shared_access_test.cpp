/*
 * Checks what an open table shows, and what the file keeps, when a second connection works on the
 * same catalogue. The table answers from the rows and columns it read when it was made active,
 * plus its own posts, so others' changes appear only after SetActive(false) and SetActive(true). A
 * post that meets a foreign write lock fails without losing the pending record. The last tests
 * watch the journal mode, which shows whether merely opening a connection altered the file.
 */
#include "store/sqlite.h"
#include "store_fixture.h"

#include <sqlite3.h>

using namespace store_test;
using store::TableState;

namespace {

// A second connection to the same file, as another process would hold it.
class Neighbour {
public:
    explicit Neighbour(const QString& path) : db_(path.toStdString(), SQLITE_OPEN_READWRITE) {}
    // ASSERT_EQ leaves only this function, so after a failed statement the calling test still runs
    // on.
    void Exec(const char* sql) {
        ASSERT_EQ(db_.TryExec(sql), SQLITE_OK) << store::sqlite::Message(db_.Get()).toStdString();
    }

private:
    store::sqlite::Database db_;
};

TEST(SharedAccess, OthersWritesAreUnseenUntilReopenAndDoNotBlock) {
    Components db;
    db.catalogue.Exec(Q("INSERT INTO katalog (CODE) VALUES ('100001'), ('100002');"));
    store::Table& t = db.ADOTable1;
    t.SetActive(true);

    Neighbour other(db.catalogue.Path());
    other.Exec("DELETE FROM katalog WHERE CODE = '100001';"
               "INSERT INTO katalog (CODE) VALUES ('200001');");
    // The file now holds 100002 and 200001; the table still shows 100001 and 100002.
    EXPECT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.Value(0, 1), QVariant(Q("100001")));

    // A reader holding its snapshot does not keep the table from storing.
    other.Exec("BEGIN; SELECT count(*) FROM katalog;");
    WriteRecord(t, "300001");
    t.Post();
    other.Exec("COMMIT;");
    // The count alone proves little: the table holds 100001, 100002 and 300001, while the file
    // holds 100002, 200001 and 300001, also three. The values read after reopening tell them
    // apart.
    EXPECT_EQ(t.RecordCount(), 3);

    t.SetActive(false);
    t.SetActive(true);
    ASSERT_EQ(t.RecordCount(), 3);
    EXPECT_EQ(t.Value(0, 1), QVariant(Q("100002")));
    EXPECT_EQ(t.Value(1, 1), QVariant(Q("200001")));
    EXPECT_EQ(t.Value(2, 1), QVariant(Q("300001")));
}

TEST(SharedAccess, ReopenSeesColumnsChangedByOthers) {
    Components db;
    store::Table& t = db.ADOTable1;
    t.SetActive(true);
    ASSERT_NE(t.FindField(Q("cost")), nullptr);

    Neighbour other(db.catalogue.Path());
    // ADD COLUMN appends, so note must come back as the last field.
    other.Exec("ALTER TABLE katalog DROP COLUMN cost; ALTER TABLE katalog ADD COLUMN note TEXT;");
    t.SetActive(false);
    t.SetActive(true);
    EXPECT_EQ(t.FindField(Q("cost")), nullptr);
    ASSERT_NE(t.FindField(Q("note")), nullptr);
    EXPECT_EQ(t.Fields(t.FieldCount() - 1).FieldName(), Q("note"));
}

TEST(SharedAccess, WriteLockPastTheBusyTimeoutFailsPostAndKeepsTheRecord) {
    Components db;
    // The lock is released by this same thread after Post returns, so waiting cannot succeed and a
    // longer timeout would only slow the test.
    db.ADOConnection1.SetBusyTimeout(std::chrono::milliseconds(20));
    store::Table& t = db.ADOTable1;
    t.SetActive(true);

    Neighbour other(db.catalogue.Path());
    // BEGIN IMMEDIATE takes the write lock at once and holds it until COMMIT.
    other.Exec("BEGIN IMMEDIATE; INSERT INTO katalog (CODE) VALUES ('200001');");
    WriteRecord(t, "300001", QByteArray("GIF89a"), "gif");
    EXPECT_EQ(CaughtOf<store::DatabaseError>([&] { t.Post(); }),
              (Caught{"database is locked", SQLITE_BUSY}));
    EXPECT_EQ(t.State(), TableState::Inserting);
    EXPECT_EQ(t.FieldByName(Q("ext")).AsVariant(), QVariant(Q("gif")));

    other.Exec("COMMIT;");
    // The record is not filled in again: this post stores the values kept from the failed one.
    t.Post();
    EXPECT_EQ(t.State(), TableState::Browsing);
    const auto rows = db.catalogue.KatalogRows();
    // Two rows, the neighbour's and one 300001, show that the failed post left nothing behind.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1], QVariant(Q("300001")));
    EXPECT_EQ(rows[1][2], QVariant(QByteArray("GIF89a")));
}

} // namespace

namespace {

TEST(SharedAccess, ReadOnlyConnectionNeverWritesTheFile) {
    test_support::TempCatalogue catalogue;
    catalogue.Exec(Q("PRAGMA journal_mode=DELETE;"));
    store::Connection reader(catalogue.Path(), store::Connection::Mode::ReadOnly);
    reader.Open();
    ASSERT_TRUE(reader.Connected());
    EXPECT_EQ(sqlite3_db_readonly(reader.Handle(), "main"), 1);
    // Going through the raw handle bypasses Table, so the refusal comes from SQLite itself.
    EXPECT_NE(sqlite3_exec(reader.Handle(), "INSERT INTO katalog (CODE) VALUES ('1')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    reader.Close();
    // A writing connection would have switched the file to WAL.
    EXPECT_EQ(catalogue.Rows(Q("PRAGMA journal_mode")).at(0).at(0), QVariant(Q("delete")));
}

} // namespace

namespace {

// Only a table katalog with its five columns is the catalogue's own: a file the table refuses
// (katalog a view, a column missing) is never switched to WAL by opening it.
TEST(SharedAccess, AFileTheTableRefusesKeepsItsJournalMode) {
    // The view offers all the expected column names, so only its being a view sets it apart; the
    // second schema lacks cost.
    const QString kinds[] = {
        Q("CREATE TABLE src (x); CREATE VIEW katalog AS SELECT 1 AS id, '1' AS CODE, NULL AS "
          "foto, 'jpg' AS ext, 'n' AS name_tovara, 1.0 AS cost FROM src;"),
        Q("CREATE TABLE katalog (id INTEGER PRIMARY KEY, CODE TEXT, foto BLOB, ext TEXT, "
          "name_tovara TEXT);"),
    };
    for (const QString& schema : kinds) {
        test_support::TempCatalogue catalogue(schema);
        catalogue.Exec(Q("PRAGMA journal_mode=DELETE;"));
        store::Connection connection(catalogue.Path());
        // Open may throw or return here; only the journal mode afterwards counts.
        try {
            connection.Open();
        } catch (const std::exception&) {
        }
        connection.Close();
        EXPECT_EQ(catalogue.Rows(Q("PRAGMA journal_mode")).at(0).at(0), QVariant(Q("delete")))
            << schema.toStdString();
    }
    // The catalogue's own is.
    test_support::TempCatalogue catalogue;
    // The counterpart to the loop: WAL mode persists in the file after closing, so a switch would
    // have been visible there too.
    catalogue.Exec(Q("PRAGMA journal_mode=DELETE;"));
    store::Connection connection(catalogue.Path());
    connection.Open();
    connection.Close();
    EXPECT_EQ(catalogue.Rows(Q("PRAGMA journal_mode")).at(0).at(0), QVariant(Q("wal")));
}

} // namespace
