/*
 * Runs the make-katalog program as a child process in a fresh temporary folder and judges it from
 * outside, by its exit code, its output and the files it leaves. The first test also opens the
 * written catalogue through the store's own classes, posts a record, and runs the program again to
 * see that the file keeps its bytes. A table of command lines then goes through one parameterised
 * test. The last test calls the store's creating function directly, with a schema that cannot be
 * parsed.
 */
#include "store/run_log.h"
#include "store/schema.h"
#include "store/sqlite.h"
#include "store_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sqlite3.h>

using namespace store_test;

namespace {

TEST(MakeKatalog, WritesAnEmptyCatalogueAndRefusesToOverwrite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Without arguments the program writes into its working folder, so both runs aim at the same
    // katalog.mdb.
    const auto run = [&] {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(QString::fromUtf8(MAKE_KATALOG), {});
        process.waitForFinished();
        return process.exitCode();
    };
    ASSERT_EQ(run(), 0);
    const QString path = dir.filePath(Q("katalog.mdb"));
    {
        store::Connection ADOConnection1(path);
        store::Table ADOTable1(ADOConnection1);
        ADOTable1.SetActive(true);
        EXPECT_EQ(ADOTable1.FieldCount(), 6);
        EXPECT_EQ(ADOTable1.RecordCount(), 0);
        // The run log's tables come with it, empty.
        store::RunLog log(ADOTable1, Q("harvester"), Q("http://localhost:8080/cat/"));
        EXPECT_EQ(log.RunId(), 1);
        // The second run now has a record to lose, not just an empty catalogue.
        WriteRecord(ADOTable1, "123456");
        ADOTable1.Post();
    }
    {
        store::Connection reader(path, store::Connection::Mode::ReadOnly);
        reader.Open();
        // The inner query sorts the names, because group_concat promises no order of its own. The
        // filter leaves out SQLite's internal tables, such as the sqlite_sequence that
        // AUTOINCREMENT brings.
        store::sqlite::Statement tables(
            reader.Handle(), "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_schema "
                             "WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name)");
        ASSERT_TRUE(tables.Step());
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(tables.Get(), 0)),
                     "harvest_record harvest_run katalog");
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The connections above have gone out of scope, so only the second run could still change
    // these bytes. The file is closed afterwards because an open QFile cannot be opened again.
    const QByteArray before = file.readAll();
    file.close();

    EXPECT_EQ(run(), 1);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// The command line: help, version, a folder, and a usage error for anything else; only a run
// that writes the catalogue leaves a file.
struct ArgumentsCase {
    const char* name;
    QStringList arguments; // "{sub}": the folder sub inside the working folder
    // 0 for success, 1 for a folder that does not exist, 2 for a usage error.
    int exitCode;
    const char* out;    // the start of standard output; "{path}": the catalogue's path
    const char* err;    // the whole of standard error
    const char* madeIn; // where katalog.mdb appears: ".", "sub", or nullptr for nowhere
};

void PrintTo(const ArgumentsCase& c, std::ostream* os) {
    *os << c.name;
}

class MakeKatalogArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(MakeKatalogArguments, DoOnlyWhatTheySay) {
    const ArgumentsCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Made for every case, so that a file written there by mistake is noticed, as when -h comes
    // with a folder.
    ASSERT_TRUE(QDir(dir.path()).mkdir(Q("sub")));
    QStringList arguments;
    for (const QString& argument : c.arguments) {
        // Replaces in a copy, since the case is const. "{sub}" becomes an absolute path, while a
        // plain "sub" stays relative to the working folder.
        arguments.append(QString(argument).replace(Q("{sub}"), dir.filePath(Q("sub"))));
    }
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QString::fromUtf8(MAKE_KATALOG), arguments);
    ASSERT_TRUE(process.waitForFinished());
    EXPECT_EQ(process.exitCode(), c.exitCode);
    // The printed path is expected to be absolute even where the argument was relative. Without
    // madeIn it stays empty, and those cases have no "{path}" to fill.
    const QString made =
        c.madeIn ? QDir(dir.filePath(Q(c.madeIn))).absoluteFilePath(Q("katalog.mdb")) : QString();
    // Windows writes a console program's line ends as CR LF.
    const QString out =
        QString::fromUtf8(process.readAllStandardOutput()).replace(Q("\r\n"), Q("\n"));
    const QString expectedOut = Q(c.out).replace(Q("{path}"), made);
    // Every text starts with the empty one, so a case that expects no output needs its own check.
    EXPECT_TRUE(expectedOut.isEmpty() ? out.isEmpty() : out.startsWith(expectedOut))
        << out.toStdString();
    EXPECT_EQ(
        QString::fromUtf8(process.readAllStandardError()).replace(Q("\r\n"), Q("\n")).toStdString(),
        c.err);
    // Both places are checked in every case: for "sub" the file must be there and not in the
    // working folder. The null test comes first, so Q never gets a null madeIn.
    EXPECT_EQ(QFile::exists(dir.filePath(Q("katalog.mdb"))), c.madeIn && Q(c.madeIn) == u".");
    EXPECT_EQ(QFile::exists(dir.filePath(Q("sub/katalog.mdb"))), c.madeIn && Q(c.madeIn) == u"sub");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, MakeKatalogArguments,
    testing::Values(
        ArgumentsCase{"None", {}, 0, "{path}\n", "", "."},
        ArgumentsCase{"Folder", {Q("{sub}")}, 0, "{path}\n", "", "sub"},
        ArgumentsCase{"RelativeFolder", {Q("sub")}, 0, "{path}\n", "", "sub"},
        ArgumentsCase{"FolderAfterDashes", {Q("--"), Q("sub")}, 0, "{path}\n", "", "sub"},
        ArgumentsCase{"Help", {Q("--help")}, 0, "Usage: make-katalog [FOLDER]\n", "", nullptr},
        ArgumentsCase{
            "ShortHelp", {Q("-h"), Q("sub")}, 0, "Usage: make-katalog [FOLDER]\n", "", nullptr},
        ArgumentsCase{"Version", {Q("--version")}, 0, "make-katalog ", "", nullptr},
        ArgumentsCase{"UnknownOption",
                      {Q("--force")},
                      2,
                      "",
                      "make-katalog: unknown option \"--force\" (see --help)\n",
                      nullptr},
        ArgumentsCase{"TwoFolders",
                      {Q("sub"), Q("sub")},
                      2,
                      "",
                      "make-katalog: one folder at most (see --help)\n",
                      nullptr},
        ArgumentsCase{"MissingFolder",
                      {Q("nowhere")},
                      1,
                      "",
                      "make-katalog: nowhere: no such folder\n",
                      nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MakeKatalog, FailingSchemaLeavesNoFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(Q("katalog.mdb"));
    // The statement ends inside its open parenthesis, so SQLite rejects it. The folder is new, so
    // a file found afterwards could only come from this call.
    EXPECT_THROW(store::CreateCatalogueFile(path, Q("CREATE TABLE katalog (")), std::runtime_error);
    EXPECT_FALSE(QFile::exists(path));
}

} // namespace
