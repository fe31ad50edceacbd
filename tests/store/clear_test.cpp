/*
 * Checks that clearing the catalogue deletes the rows of katalog and nothing else, and leaves the
 * table open for browsing. The fixture puts two rows in katalog and one in a second table, then
 * each test brings the table into a different state before clearing: open, holding an unposted
 * record, or failed to open. The last test has the database refuse the deletion, and there the
 * table must keep its state and its pending record.
 */
#include "store/clear.h"
#include "store/sqlite.h"
#include "store_fixture.h"

#include <QFile>
#include <sqlite3.h>

using namespace store_test;
using store::TableState;

namespace {

class Clear : public ::testing::Test {
protected:
    void SetUp() override {
        db.catalogue.Exec(Q("CREATE TABLE other (x); INSERT INTO other VALUES (1);"
                            "INSERT INTO katalog (CODE) VALUES ('100001'), ('100002');"));
    }
    void Clearing() { store::ClearCatalogue(db.ADOQuery1, db.ADOTable1); }
    Components db;
};

TEST_F(Clear, EmptiesTheCatalogueAndReopensTheTable) {
    db.ADOTable1.SetActive(true);
    for (int time = 0; time < 2; ++time) { // twice: the same result, no error
        // The second pass deletes from a table that is already empty and still open from the
        // first.
        Clearing();
        EXPECT_EQ(db.ADOTable1.State(), TableState::Browsing);
        EXPECT_EQ(db.ADOTable1.RecordCount(), 0);
        EXPECT_EQ(db.ADOTable1.CurrentRow(), -1);
        // The columns stay known although no row is left to read them from.
        EXPECT_EQ(db.ADOTable1.FieldCount(), 6);
        EXPECT_EQ(db.catalogue.Count(), 0);
    }
    EXPECT_EQ(db.ADOQuery1.CommandText(), Q("DELETE FROM katalog;\n"));
    // A DELETE yields no rows, so the query must not be left open.
    EXPECT_FALSE(db.ADOQuery1.Active());
    // Only the rows go: the other table stays.
    EXPECT_EQ(db.catalogue.Rows(Q("SELECT count(*) FROM other")).at(0).at(0), QVariant(qint64(1)));
}

TEST_F(Clear, DiscardsAPendingRecord) {
    db.ADOTable1.SetActive(true);
    // Written but not posted, so the record exists only in the table's buffer when the clearing
    // starts.
    WriteRecord(db.ADOTable1, "123456");
    Clearing();
    EXPECT_EQ(db.ADOTable1.State(), TableState::Browsing);
    EXPECT_EQ(db.ADOTable1.RecordCount(), 0);
    EXPECT_EQ(db.catalogue.Count(), 0);
}

TEST_F(Clear, AfterAFailedOpenTriesTheConnectionAgain) {
    // Moving the file away makes the open fail, and renaming it back later restores the same
    // catalogue with its two rows.
    const QString aside = db.catalogue.Path() + u".aside";
    ASSERT_TRUE(QFile::rename(db.catalogue.Path(), aside));
    EXPECT_THROW(db.ADOTable1.SetActive(true), store::OleException);

    // Still missing: the engine's message, nothing changes.
    EXPECT_EQ(CaughtOf<store::OleException>([&] { Clearing(); }),
              (Caught{"unable to open database file", SQLITE_CANTOPEN}));
    EXPECT_EQ(db.ADOTable1.State(), TableState::Closed);

    ASSERT_TRUE(QFile::rename(aside, db.catalogue.Path()));
    // Nothing here reopens the connection or the table first; the clearing itself has to do both.
    Clearing();
    EXPECT_EQ(db.ADOTable1.State(), TableState::Browsing);
    EXPECT_EQ(db.catalogue.Count(), 0);
    // A record that can be posted shows the reopened table is usable; the count of 1 is this
    // record alone.
    WriteRecord(db.ADOTable1, "123456");
    db.ADOTable1.Post();
    EXPECT_EQ(db.catalogue.Count(), 1);
}

TEST_F(Clear, RefusedStatementLeavesTheTableAsItWas) {
    // ABORT undoes the whole DELETE, so both rows stay.
    db.catalogue.Exec(Q("CREATE TRIGGER keep BEFORE DELETE ON katalog "
                        "BEGIN SELECT RAISE(ABORT, 'rows are kept'); END;"));
    db.ADOTable1.SetActive(true);
    WriteRecord(db.ADOTable1, "123456");
    EXPECT_EQ(CaughtOf<store::OleException>([&] { Clearing(); }),
              (Caught{"rows are kept", SQLITE_CONSTRAINT_TRIGGER}));
    EXPECT_EQ(db.ADOTable1.State(), TableState::Inserting);
    // Two stored rows plus the pending one make 3, while the catalogue itself still counts 2.
    EXPECT_EQ(db.ADOTable1.RecordCount(), 3);
    EXPECT_EQ(db.catalogue.Count(), 2);
}

} // namespace
