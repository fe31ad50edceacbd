// The Start-menu entry's start of the window: a user's first start makes the catalogue's folder
// and an empty catalogue with the real make-katalog, a later start leaves the catalogue alone,
// and the window starts in that folder (a stand-in program records where it started).

#include "launcher/first_start.h"
#include "store/sqlite.h"
#include "temp_catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

namespace {

// What the user's profile holds before the entry is started.
enum class Before {
    Nothing,        // a new user: not even the folders above the catalogue's
    EmptyFolder,    // the folder, its catalogue removed
    Catalogue,      // the folder with a catalogue holding a record
    FileInItsPlace, // a file where the folder would be
};

// What the catalogue's folder holds after the start.
enum class After { EmptyCatalogue, SameCatalogue, NoCatalogue, NoFolder };

struct StartCase {
    const char* name;
    Before before;
    bool makeKatalogInstalled;
    bool windowInstalled;
    After after;
    bool windowStarts;
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The tables of a catalogue file and its records, read without writing to it.
QString TablesAndCount(const QString& path) {
    const store::sqlite::Database db(path.toStdString(), SQLITE_OPEN_READONLY);
    store::sqlite::Statement tables(
        db.Get(), "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_schema WHERE "
                  "type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name)");
    tables.Step();
    QString result = tables.Column(0).toString();
    store::sqlite::Statement count(db.Get(), "SELECT count(*) FROM katalog");
    count.Step();
    return result + QStringLiteral(": ") + count.Column(0).toString();
}

class FirstStart : public testing::TestWithParam<StartCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(work_.isValid());
        record_ = work_.filePath(QStringLiteral("started-in"));
        hadRecord_ = qEnvironmentVariableIsSet("RECORD_START_TO");
        savedRecord_ = qgetenv("RECORD_START_TO");
        qputenv("RECORD_START_TO", QFile::encodeName(QDir::toNativeSeparators(record_)));
    }
    void TearDown() override {
        if (hadRecord_) {
            qputenv("RECORD_START_TO", savedRecord_);
        } else {
            qunsetenv("RECORD_START_TO");
        }
    }
    QString Folder() const { return work_.filePath(QStringLiteral("profile/AppData/harvester")); }
    QString Catalogue() const { return QDir(Folder()).filePath(QStringLiteral("katalog.mdb")); }
    QString Missing() const { return work_.filePath(QStringLiteral("not-installed.exe")); }
    // Where the stand-in window started, once it has written it; empty when it did not start
    // within a generous wait.
    QString StartedIn() const {
        for (int attempt = 0; attempt < 600 && !QFileInfo::exists(record_); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return QString::fromUtf8(ReadAll(record_));
    }
    bool RecordExists() const { return QFileInfo::exists(record_); }

private:
    QTemporaryDir work_;
    QString record_;
    bool hadRecord_ = false;
    QByteArray savedRecord_;
};

TEST_P(FirstStart, MakesTheFolderAndCatalogueOnlyWhenMissingAndStartsTheWindowThere) {
    const StartCase& c = GetParam();
    test_support::TempCatalogue existing;
    existing.Exec(QStringLiteral("INSERT INTO katalog (CODE, name_tovara, cost) "
                                 "VALUES ('123456', 'Kept', 1.5)"));
    switch (c.before) {
    case Before::Nothing:
        break;
    case Before::EmptyFolder:
        ASSERT_TRUE(QDir().mkpath(Folder()));
        break;
    case Before::Catalogue:
        ASSERT_TRUE(QDir().mkpath(Folder()));
        ASSERT_TRUE(QFile::copy(existing.Path(), Catalogue()));
        break;
    case Before::FileInItsPlace: {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Folder()).path()));
        QFile file(Folder());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a folder");
        break;
    }
    }
    const QByteArray existingBytes = ReadAll(existing.Path());

    const launcher::Programs programs{
        c.makeKatalogInstalled ? QString::fromUtf8(MAKE_KATALOG) : Missing(),
        c.windowInstalled ? QString::fromUtf8(RECORD_START) : Missing()};
    EXPECT_EQ(launcher::StartInCatalogueFolder(Folder(), programs), c.windowStarts);

    switch (c.after) {
    case After::EmptyCatalogue:
        ASSERT_TRUE(QFileInfo::exists(Catalogue()));
        // What make-katalog writes: the table and the run log's, without a record.
        EXPECT_EQ(TablesAndCount(Catalogue()),
                  QStringLiteral("harvest_record harvest_run katalog: 0"));
        break;
    case After::SameCatalogue:
        EXPECT_EQ(ReadAll(Catalogue()), existingBytes);
        break;
    case After::NoCatalogue:
        EXPECT_TRUE(QFileInfo(Folder()).isDir());
        EXPECT_FALSE(QFileInfo::exists(Catalogue()));
        break;
    case After::NoFolder:
        EXPECT_FALSE(QFileInfo(Folder()).isDir());
        EXPECT_EQ(ReadAll(Folder()), QByteArray("not a folder"));
        break;
    }
    if (c.windowStarts) {
        EXPECT_EQ(QFileInfo(StartedIn()).canonicalFilePath(),
                  QFileInfo(Folder()).canonicalFilePath());
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(RecordExists());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, FirstStart,
    testing::Values(
        StartCase{"NewUser", Before::Nothing, true, true, After::EmptyCatalogue, true},
        StartCase{"CatalogueRemoved", Before::EmptyFolder, true, true, After::EmptyCatalogue, true},
        StartCase{"CatalogueThere", Before::Catalogue, true, true, After::SameCatalogue, true},
        // The window then says that the catalogue is missing.
        StartCase{"NoMakeKatalog", Before::Nothing, false, true, After::NoCatalogue, true},
        StartCase{"FolderCannotBeMade", Before::FileInItsPlace, true, true, After::NoFolder, false},
        StartCase{"NoWindowProgram", Before::Nothing, true, false, After::EmptyCatalogue, false}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

} // namespace
