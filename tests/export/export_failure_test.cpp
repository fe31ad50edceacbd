// katalog-export's refusals: each failure's scene set by the shell in the catalogue's folder,
// its status and message, and nothing left behind.

#include "export_run.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace export_test;

// Checks how the export refuses bad input by running it once per row of a table, each row holding
// a shell scene, arguments and the expected status and message. The test fills the fixture's
// catalogue with two pictures, sets the scene, notes the folder's names, runs the export and
// compares. The names must be noted after the scene and before the run, so that planted files are
// not taken for leftovers. A few contents are then read back, since equal names alone would not
// show an overwritten file.
struct FailureCase {
    // Ends the generated test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* label;
    const char* setup; // shell commands run in the catalogue's folder first
    // Passed to Run as they stand; relative names here match those the scene creates.
    QStringList arguments;
    int exit;
    const char* message;       // NO_FOLDER: the system's words for a folder that is not there
    bool refusesALink = false; // the scene plants a symbolic link that the export must refuse
};

// Takes the catalogue and the helpers from Export and the row from WithParamInterface, as Export
// is a fixture in its own right.
class Failure : public Export, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, HasItsMessageAndExitCodeAndLeavesNoOutput) {
    const FailureCase& c = GetParam();
    // Two rows, so that a scene can block the second picture, pics/100002.jpg, and make the export
    // fail partway through the folder.
    Insert(QStringLiteral("('100001', X'FFD8FFE0', 'jpg', 'a', 1), ('100002', X'FFD8FFE1', 'jpg', "
                          "'b', 2)"));
    // Only rows marked refusesALink are skipped, and before their scene is set; the others run
    // even where LinksUnseen gives a reason.
    if (const std::string why = LinksUnseen(); c.refusesALink && !why.empty()) {
        GTEST_SKIP() << why;
    }
    // Stops here if a scene command fails, since a refusal without its scene would prove nothing.
    // Rows that need no scene use "true".
    ASSERT_TRUE(RunShell(catalogue.Dir(), QString::fromUtf8(c.setup)));
    // The engine's shared-memory index and log beside the catalogue are not the export's.
    const auto entries = [&] {
        // The filter keeps names that do not begin with "katalog.mdb-", so katalog.mdb itself
        // stays in the comparison. The listing does not go into subfolders: a change inside pics
        // is not seen here, which is why pics gets its own check at the end.
        return QDir(catalogue.Dir())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QRegularExpression(QStringLiteral("^(?!katalog\\.mdb-)")));
    };
    const QStringList before = entries();
    const Result result = Run(c.arguments);
    EXPECT_EQ(result.exit, c.exit) << result.err.toStdString();
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("katalog-export: ")));
    // For output_folder_missing, "no/such/dir/out.csv: NO_FOLDER" becomes that path followed by
    // the system's own text; messages without the marker pass unchanged.
    const QString message =
        QString::fromUtf8(c.message).replace(QStringLiteral("NO_FOLDER"), NoSuchFolderText());
    // A part of the text is enough, so a row may give just the path, as picture_unwritable does
    // with "pics/100002.jpg".
    EXPECT_TRUE(result.err.contains(message)) << result.err.toStdString();
    // No new file, no temporary left behind, the old output untouched.
    EXPECT_EQ(entries(), before);
    // False when out.csv is absent or is a folder, as in output_is_a_folder; a row that plants it
    // as a file must therefore write exactly "old".
    if (QFileInfo(Path("out.csv")).isFile()) {
        EXPECT_EQ(FileBytes(Path("out.csv")), QByteArray("old"));
    }
    // Nothing is written through a planted link, and no half picture stays in the folder.
    if (QFileInfo::exists(Path("victim"))) {
        EXPECT_EQ(FileBytes(Path("victim")), QByteArray("mine"));
    }
    // Hidden is needed because names with a leading dot are otherwise left out of the listing.
    // Where pics is missing or is a file the list is empty, so rows without pictures pass too.
    EXPECT_EQ(QDir(Path("pics"))
                  .entryList(QDir::Files | QDir::Hidden)
                  .filter(QRegularExpression(QStringLiteral("^\\."))),
              QStringList());
}

// Statuses group the causes: 2 for arguments, 3 for a catalogue that is missing or no regular
// file, 4 for one with the wrong content, 6 for an unwritable target, 7 for a full disk, 8 for a
// link. /dev/full opens normally and fails on writing, which gives status 7 without filling a
// disk. In xlsx_failure_keeps_old_file a folder occupies pics/100002.jpg, so the run ends with 6
// and out.csv must still read "old".
INSTANTIATE_TEST_SUITE_P(
    Cases, Failure,
    testing::Values(
        FailureCase{"missing_catalogue",
                    "true",
                    {"--catalogue", "nothere.mdb"},
                    3,
                    "no catalogue nothere.mdb: no such file"},
        FailureCase{"not_a_database",
                    "head -c 5000 /dev/urandom > junk.mdb",
                    {"--catalogue", "junk.mdb", "-o", "out.csv"},
                    4,
                    "junk.mdb is not a catalogue: file is not a database"},
        FailureCase{"no_table",
                    "touch empty.mdb",
                    {"--catalogue", "empty.mdb", "-o", "out.csv"},
                    4,
                    "empty.mdb is not a catalogue: it has no table katalog"},
        FailureCase{"missing_columns",
                    "sqlite3 k2.mdb 'CREATE TABLE katalog (id INTEGER PRIMARY KEY, code TEXT, "
                    "FOTO BLOB, name_tovara TEXT)'",
                    {"--catalogue", "k2.mdb", "-o", "out.csv"},
                    4,
                    "lacks the column(s) ext, cost"},
        FailureCase{"output_folder_missing",
                    "true",
                    {"-o", "no/such/dir/out.csv"},
                    6,
                    "no/such/dir/out.csv: NO_FOLDER"},
        FailureCase{"output_is_a_folder", "mkdir out.csv", {"-o", "out.csv"}, 6, "Is a directory"},
        FailureCase{"csv_disk_full", "true", {"-o", "/dev/full"}, 7, "No space left on device"},
        FailureCase{"xlsx_disk_full",
                    "true",
                    {"--format", "xlsx", "-o", "/dev/full"},
                    7,
                    "No space left on device"},
        // A link planted under a picture's name is neither followed nor replaced.
        FailureCase{"picture_name_is_a_link",
                    "mkdir pics && ln -s ../victim pics/100002.jpg && printf mine > victim",
                    {"--pictures", "pics", "-o", "out.csv"},
                    8,
                    "refusing to write pics/100002.jpg: it is a symbolic link",
                    true},
        FailureCase{"picture_name_is_a_dangling_link",
                    "mkdir pics && ln -s ../nothing-yet pics/100001.jpg",
                    {"--pictures", "pics", "-o", "out.csv"},
                    8,
                    "refusing to write pics/100001.jpg: it is a symbolic link",
                    true},
        FailureCase{"picture_unwritable",
                    "mkdir -p pics/100002.jpg && printf old > out.csv",
                    {"--pictures", "pics", "-o", "out.csv"},
                    6,
                    "pics/100002.jpg"},
        FailureCase{"picture_folder_is_a_file",
                    "printf old > out.csv && touch pics",
                    {"--pictures", "pics", "-o", "out.csv"},
                    6,
                    "the picture folder pics"},
        FailureCase{"xlsx_failure_keeps_old_file",
                    "printf old > out.csv && mkdir -p pics/100002.jpg",
                    {"--format", "xlsx", "--pictures", "pics", "-o", "out.csv"},
                    6,
                    "pics/100002.jpg"},
        // Refused before anything opens them: a named pipe would hold the open forever.
        FailureCase{"catalogue_is_a_named_pipe",
                    "mkfifo pipe.mdb",
                    {"--catalogue", "pipe.mdb", "-o", "out.csv"},
                    3,
                    "the catalogue pipe.mdb is a named pipe, not a catalogue file"},
        FailureCase{"catalogue_is_a_link_to_a_named_pipe",
                    "mkfifo pipe && ln -s pipe link.mdb",
                    {"--catalogue", "link.mdb", "-o", "out.csv"},
                    3,
                    "the catalogue link.mdb is a named pipe, not a catalogue file"},
        FailureCase{"catalogue_is_a_folder",
                    "mkdir folder.mdb",
                    {"--catalogue", "folder.mdb", "-o", "out.csv"},
                    3,
                    "the catalogue folder.mdb is a folder, not a catalogue file"},
        FailureCase{"catalogue_is_a_device",
                    "true",
                    {"--catalogue", "/dev/zero", "-o", "out.csv"},
                    3,
                    "the catalogue /dev/zero is a device, not a catalogue file"},
        FailureCase{"usage", "true", {"--format", "ods"}, 2, "--format is csv or xlsx"},
        FailureCase{"output_is_the_catalogue",
                    "ln -s katalog.mdb link.mdb",
                    {"--format", "xlsx", "-o", "link.mdb"},
                    2,
                    "the output link.mdb is the catalogue itself"}),
    [](const auto& info) { return std::string(info.param.label); });

// GoogleTest finds this by argument-dependent lookup, so it must stay in FailureCase's namespace;
// without it a failing row is printed as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.label;
}

} // namespace
