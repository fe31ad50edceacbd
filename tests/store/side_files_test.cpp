// What a connection leaves beside the catalogue: readers leave no WAL files that were not there,
// beside a writer or without one, and only the catalogue's own file is switched to WAL.

#include "odd_storage.h"
#include "store/sqlite.h"
#include "three_records.h"

#include <QFile>

using namespace store_test;
using test_support::SideFiles;

namespace {

const QStringList kNone;
// Lists are compared in order, so -wal has to stand before -shm.
const QStringList kWalFiles{Q("-wal"), Q("-shm")};

// The journal mode as the file's header records it: 2 for WAL, 1 for a rollback journal.
int HeaderJournalVersion(const QString& path) {
    // Byte 18 of an SQLite header is the write version and byte 19 the read version. A file too
    // short to hold both gives -1, which matches neither mode.
    const QByteArray bytes = test_support::FileBytes(path);
    return bytes.size() > 19 ? int(bytes[18]) : -1;
}

// Opens, reads every record and closes, as katalog-export does.
qint64 ReadAll(const QString& path, store::Connection::Mode mode) {
    // Both objects are destroyed on return, the table before its connection, so callers look at
    // the side files after the reader has closed.
    store::Connection connection(path, mode);
    store::Table table(connection);
    table.SetActive(true);
    for (int row = 0; row < table.RecordCount(); ++row) {
        // FieldByName works on the current record, so the table has to be moved before each
        // picture is read.
        table.MoveTo(row);
        QByteArray picture;
        table.FieldByName(Q("foto")).SaveToStream(picture);
    }
    return table.RecordCount();
}

// How a file is prepared and in which mode it is then opened.
struct ReaderCase {
    const char* name;
    store::Connection::Mode mode;
    bool fileReadOnly;
    const char* journal; // the file's journal mode before the open
};

// Found by the test framework through the argument's type, so a failing case is printed by its
// name and not as raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.name;
}

class ReaderLeaves : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderLeaves, NoSideFilesWhereThereWereNone) {
    const ReaderCase& c = GetParam();
    test_support::TempCatalogue catalogue;
    // WAL is remembered in the file itself, so the mode set here still holds for the connection
    // opened later.
    catalogue.Exec(SeedThreeRecords() + Q(" PRAGMA journal_mode=") + Q(c.journal) + u';');
    // If preparing the file had left side files, the check after the read would say nothing about
    // the reader.
    ASSERT_EQ(SideFiles(catalogue.Path()), kNone);
    // Filled only for the cases with an unwritable file, and kept until the end of the test so
    // that the file stays unwritable during the read.
    std::optional<test_support::Unwritable> unwritable;
    if (c.fileReadOnly) {
        unwritable.emplace(catalogue.Path());
        if (!unwritable->Made()) {
            GTEST_SKIP() << unwritable->Why();
        }
    }
    const QByteArray before = test_support::FileBytes(catalogue.Path());
    EXPECT_EQ(ReadAll(catalogue.Path(), c.mode), 3);
    EXPECT_EQ(SideFiles(catalogue.Path()), kNone);
    // Reading must not alter a byte of the file, so its journal mode stays as well.
    EXPECT_EQ(test_support::FileBytes(catalogue.Path()), before);
}

// A ReadWrite open appears only with unwritable files: on a writable catalogue it may switch the
// journal to WAL, and the bytes would rightly differ.
INSTANTIATE_TEST_SUITE_P(
    Files, ReaderLeaves,
    testing::Values(
        ReaderCase{"ReaderOnWal", store::Connection::Mode::ReadOnly, false, "WAL"},
        ReaderCase{"ReaderOnRollbackJournal", store::Connection::Mode::ReadOnly, false, "DELETE"},
        ReaderCase{"ReaderOnUnwritableWal", store::Connection::Mode::ReadOnly, true, "WAL"},
        // The window's own open falls back to reading where it cannot write.
        ReaderCase{"WindowOnUnwritableWal", store::Connection::Mode::ReadWrite, true, "WAL"},
        ReaderCase{"WindowOnUnwritableRollbackJournal", store::Connection::Mode::ReadWrite, true,
                   "DELETE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReaderBesideAWriter, LeavesTheWritersFilesAndTheWriterWorking) {
    Components db;
    db.catalogue.Exec(SeedThreeRecords());
    store::Table& writer = db.ADOTable1;
    writer.SetActive(true);
    WriteRecord(writer, "200001", QByteArray("GIF89a"), "gif");
    writer.Post();
    // The writer's connection is still open, so its WAL files must be there for the reader to
    // find.
    ASSERT_EQ(SideFiles(db.catalogue.Path()), kWalFiles);

    // Three seeded records and the one just posted: the reader also sees what the writer has
    // committed.
    EXPECT_EQ(ReadAll(db.catalogue.Path(), store::Connection::Mode::ReadOnly), 4);
    EXPECT_EQ(SideFiles(db.catalogue.Path()), kWalFiles);
    // Posting again shows that the reader's closing did not take away files the writer depends on.
    WriteRecord(writer, "200002", QByteArray("GIF89a"), "gif");
    writer.Post();
    EXPECT_EQ(db.catalogue.Count(), 5);

    // The writer, closing last, takes its files with it.
    writer.SetActive(false);
    // SQLite folds the WAL into the catalogue and removes both files when the last connection
    // closes.
    db.ADOConnection1.Close();
    EXPECT_EQ(SideFiles(db.catalogue.Path()), kNone);
    EXPECT_EQ(test_support::IntegrityCheck(db.catalogue.Path()), Q("ok"));
}

// The order of closing is the point: the writer goes while the reader is open, so it is not the
// last and cannot tidy up. That leaves a read-only connection to close last.
TEST(ReaderBesideAWriter, AWriterThatCameAndWentDuringTheReadLeavesNothingEither) {
    test_support::TempCatalogue catalogue;
    catalogue.Exec(SeedThreeRecords());
    {
        store::Connection reader(catalogue.Path(), store::Connection::Mode::ReadOnly);
        store::Table table(reader);
        table.SetActive(true);
        {
            store::Connection connection(catalogue.Path());
            store::Table writer(connection);
            writer.SetActive(true);
            WriteRecord(writer, "200001", QByteArray("GIF89a"), "gif");
            writer.Post();
        }
        EXPECT_EQ(table.RecordCount(), 3); // its snapshot, as before
        // The writer has closed by now, yet its files stay as long as the reader is open.
        EXPECT_EQ(SideFiles(catalogue.Path()), kWalFiles);
    }
    EXPECT_EQ(SideFiles(catalogue.Path()), kNone);
    // The writer's record must have outlived the removal of the WAL: three seeded and one posted.
    EXPECT_EQ(test_support::CountRecords(catalogue.Path()), 4);
    EXPECT_EQ(test_support::IntegrityCheck(catalogue.Path()), Q("ok"));
}

// The journal mode is the catalogue's: a file without the table katalog keeps its own.
struct JournalCase {
    const char* name;
    const char* schema;
    int versionAfter; // 2: switched to WAL, 1: kept its rollback journal
};

// Prints the case by name in failure messages, as for ReaderCase.
void PrintTo(const JournalCase& c, std::ostream* os) {
    *os << c.name;
}

class JournalSwitch : public testing::TestWithParam<JournalCase> {};

TEST_P(JournalSwitch, OnlyOnceTheFileHoldsTheTableKatalog) {
    const JournalCase& c = GetParam();
    test_support::TempCatalogue catalogue(Q(c.schema));
    // Sets the starting point to 1, so that a 2 afterwards can only come from the open below.
    catalogue.Exec(Q("PRAGMA journal_mode=DELETE;"));
    ASSERT_EQ(HeaderJournalVersion(catalogue.Path()), 1);
    {
        store::Connection connection(catalogue.Path());
        store::Table table(connection);
        // A file without katalog may fail to open as a table; the test accepts that and judges
        // only the journal mode. The braces close the connection before the header is read.
        try {
            table.SetActive(true);
        } catch (const store::OleException&) {
        }
    }
    EXPECT_EQ(HeaderJournalVersion(catalogue.Path()), c.versionAfter);
}

// SQLite compares table names without regard to case, so KATALOG counts as the catalogue. Setting
// user_version in the last case makes the engine write a header although there is no table; a file
// of zero bytes would give -1 instead of 1.
INSTANTIATE_TEST_SUITE_P(
    Files, JournalSwitch,
    testing::Values(
        JournalCase{"Catalogue",
                    "CREATE TABLE katalog (CODE TEXT, foto BLOB, ext TEXT, name_tovara TEXT, "
                    "cost REAL);",
                    2},
        JournalCase{"TableNamedInOtherCase",
                    "CREATE TABLE KATALOG (CODE TEXT, foto BLOB, ext TEXT, name_tovara TEXT, "
                    "cost REAL);",
                    2},
        JournalCase{"ForeignDatabase", "CREATE TABLE orders (id INTEGER PRIMARY KEY, total REAL);",
                    1},
        JournalCase{"EmptyDatabase", "PRAGMA user_version = 7;", 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
