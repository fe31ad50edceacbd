// Catalogues on storage that refuses what the engine usually writes beside the file (a full
// disk, read-only media and folders), and files that are not catalogues at all.

#include "odd_storage.h"
#include "store/clear.h"
#include "store/sqlite.h"
#include "store_fixture.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <sqlite3.h>

namespace {

using store_test::Q;
using test_support::ScratchMount;

constexpr int kRecords = 3;

struct Opened {
    explicit Opened(const QString& path) : ADOConnection1(path) {}
    store::Connection ADOConnection1;
    store::Table ADOTable1{ADOConnection1};
    store::Query ADOQuery1{ADOConnection1};
};

std::optional<std::string> ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

// A refused write as the store reports it: the text and the primary code (the extended one
// tells how the storage refused, which differs between file systems).
struct Refusal {
    std::string message;
    int code;
    bool operator==(const Refusal&) const = default;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << '"' << refusal.message << "\" (code " << refusal.code << ')';
}

std::optional<Refusal> RefusalOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const store::StoreError& error) {
        return Refusal{error.what(), error.Code()};
    }
    return std::nullopt;
}

// The three writes a user can start: a delete from the grid, the clear command and a
// harvested record. Each must fail with its message and leave every row where it was.
void ExpectEveryWriteRefused(Opened& db, const Refusal& record, const Refusal& engine) {
    ASSERT_TRUE(db.ADOTable1.Active());
    EXPECT_EQ(RefusalOf([&] { db.ADOTable1.Delete(); }), engine) << "delete";
    EXPECT_EQ(db.ADOTable1.RecordCount(), kRecords);
    EXPECT_EQ(RefusalOf([&] { store::ClearCatalogue(db.ADOQuery1, db.ADOTable1); }), engine)
        << "clear";
    EXPECT_EQ(db.ADOTable1.RecordCount(), kRecords);
    EXPECT_EQ(RefusalOf([&] {
                  store_test::WriteRecord(db.ADOTable1, "123456", QByteArray("GIF89a"), "gif");
                  db.ADOTable1.Post();
              }),
              record)
        << "record";
    db.ADOTable1.Cancel();
    EXPECT_EQ(db.ADOTable1.RecordCount(), kRecords);
}

void ExpectRowsShown(Opened& db) {
    ASSERT_EQ(ErrorOf([&] { db.ADOTable1.SetActive(true); }), std::nullopt);
    ASSERT_EQ(db.ADOTable1.RecordCount(), kRecords);
    for (int row = 0; row < kRecords; ++row) {
        db.ADOTable1.MoveTo(row);
        EXPECT_EQ(db.ADOTable1.FieldByName(Q("CODE")).AsVariant().toString(),
                  QString::number(100001 + row));
        QByteArray picture;
        db.ADOTable1.FieldByName(Q("foto")).SaveToStream(picture);
        EXPECT_EQ(picture.size(), 2000);
    }
    db.ADOTable1.MoveTo(0);
}

// A full ext4 with blocks smaller than a memory page: where a sparse WAL index used to be
// mapped and the first store into a hole killed the process. Each amount of free space stops
// the index at another point of its making.
class FullDisk : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!disk.Mounted()) {
            GTEST_SKIP() << "no full disk to test on: " << disk.Why();
        }
        path = disk.Dir() + u"/katalog.mdb";
        test_support::MakeCatalogue(path, kRecords);
    }
    void ExpectIntact() {
        disk.Unfill();
        EXPECT_EQ(test_support::IntegrityCheck(path), u"ok");
        EXPECT_EQ(test_support::CountRecords(path), kRecords);
    }

    ScratchMount disk{ScratchMount::Kind::Ext4SmallBlocks, 8192};
    QString path;
};

TEST_P(FullDisk, OpensWithItsRowsAndRefusesEveryWriteAsFull) {
    ASSERT_TRUE(disk.Fill(GetParam()));
    {
        Opened db(path);
        ExpectRowsShown(db);
        ExpectEveryWriteRefused(db, {"database or disk is full", SQLITE_FULL},
                                {"database or disk is full", SQLITE_FULL});
    }
    ExpectIntact();
}

INSTANTIATE_TEST_SUITE_P(FreeKiB, FullDisk, testing::Values(0, 4, 10, 12, 20),
                         [](const auto& info) { return std::to_string(info.param); });

// The disk fills while the catalogue is open, as a long harvest does, and the program is
// started again on the full disk.
TEST_F(FullDisk, FilledWhileOpenThenOpenedAgain) {
    {
        Opened db(path);
        ExpectRowsShown(db);
        ASSERT_TRUE(disk.Fill(0));
        ExpectEveryWriteRefused(db, {"database or disk is full", SQLITE_FULL},
                                {"database or disk is full", SQLITE_FULL});
    }
    {
        Opened db(path);
        ExpectRowsShown(db);
        ExpectEveryWriteRefused(db, {"database or disk is full", SQLITE_FULL},
                                {"database or disk is full", SQLITE_FULL});
    }
    ExpectIntact();
}

// Storage that this process may read but not write, made ready by each case; a non-empty
// text says why the case cannot be made here.
struct ReadOnlyCase {
    const char* name;
    // Whether nothing at all may appear beside the file (the folder cannot take it).
    bool folderUnwritable;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadOnlyStorage : public testing::TestWithParam<ReadOnlyCase> {
protected:
    void SetUp() override {
        const std::string name = GetParam().name;
        if (name == "Mount") {
            mount = std::make_unique<ScratchMount>(ScratchMount::Kind::Tmpfs, 4096);
            if (!mount->Mounted()) {
                GTEST_SKIP() << "no read-only mount to test on: " << mount->Why();
            }
            path = mount->Dir() + u"/katalog.mdb";
            test_support::MakeCatalogue(path, kRecords);
            if (!mount->SetReadOnly(true)) {
                GTEST_SKIP() << "the scratch file system cannot be remounted read-only";
            }
            return;
        }
        path = folder.filePath(QStringLiteral("katalog.mdb"));
        test_support::MakeCatalogue(path, kRecords);
        unwritable =
            std::make_unique<test_support::Unwritable>(name == "Folder" ? folder.path() : path);
        if (!unwritable->Made()) {
            GTEST_SKIP() << "cannot make the " << name << " unwritable: " << unwritable->Why();
        }
    }
    void TearDown() override {
        unwritable.reset();
        if (mount) {
            mount->SetReadOnly(false);
        }
    }

    QTemporaryDir folder;
    std::unique_ptr<ScratchMount> mount;
    std::unique_ptr<test_support::Unwritable> unwritable;
    QString path;
};

TEST_P(ReadOnlyStorage, OpensReadOnlyWithItsRowsAndLeavesTheFileAsItWas) {
    const QByteArray before = test_support::FileBytes(path);
    ASSERT_FALSE(before.isEmpty());
    {
        Opened db(path);
        ExpectRowsShown(db);
        EXPECT_FALSE(db.ADOTable1.CanModify());
        ExpectEveryWriteRefused(
            db, {"ADOTable1: Cannot modify a read-only dataset", store::StoreError::kNotFromEngine},
            {"attempt to write a readonly database", SQLITE_READONLY});
    }
    EXPECT_EQ(test_support::FileBytes(path), before);
    if (GetParam().folderUnwritable) {
        EXPECT_EQ(test_support::SideFiles(path), QStringList());
    }
    EXPECT_EQ(test_support::IntegrityCheck(path), u"ok");
}

INSTANTIATE_TEST_SUITE_P(Storage, ReadOnlyStorage,
                         testing::Values(ReadOnlyCase{"Mount", true}, ReadOnlyCase{"Folder", true},
                                         ReadOnlyCase{"File", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that are not catalogues: the engine takes an empty file for an empty database (no
// table), and refuses a foreign one at the connection. Either stays byte for byte as it was.
struct OtherFileCase {
    const char* name;
    QByteArray content;
    std::optional<std::string> connectionError;
    std::string tableError;
};

void PrintTo(const OtherFileCase& c, std::ostream* out) {
    *out << c.name;
}

class OtherFile : public testing::TestWithParam<OtherFileCase> {};

TEST_P(OtherFile, StaysAsItWasAndShowsTheEnginesMessages) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("katalog.mdb"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().content);
    }
    {
        Opened db(path);
        EXPECT_EQ(ErrorOf([&] { db.ADOConnection1.Open(); }), GetParam().connectionError);
        EXPECT_EQ(ErrorOf([&] { db.ADOTable1.SetActive(true); }), GetParam().tableError);
        EXPECT_FALSE(db.ADOTable1.Active());
        EXPECT_NE(ErrorOf([&] { store::ClearCatalogue(db.ADOQuery1, db.ADOTable1); }),
                  std::nullopt);
        EXPECT_EQ(ErrorOf([&] { db.ADOTable1.Append(); }),
                  "ADOTable1: Cannot perform this operation on a closed dataset");
    }
    EXPECT_EQ(test_support::FileBytes(path), GetParam().content);
    EXPECT_EQ(test_support::SideFiles(path), QStringList());
}

QByteArray Repeated(const char* text, int times) {
    QByteArray bytes;
    for (int i = 0; i < times; ++i) {
        bytes += text;
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Files, OtherFile,
    testing::Values(OtherFileCase{"Empty", QByteArray(""), std::nullopt, "no such table: katalog"},
                    OtherFileCase{"ShortText", QByteArray("katalog\n"), "file is not a database",
                                  "file is not a database"},
                    OtherFileCase{"ForeignPages", Repeated("foreign bytes \x01\x02\xff", 512),
                                  "file is not a database", "file is not a database"},
                    OtherFileCase{"HeaderCutShort", QByteArray("SQLite format 3"),
                                  "file is not a database", "file is not a database"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
