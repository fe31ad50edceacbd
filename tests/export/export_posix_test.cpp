// katalog-export's cases that only POSIX systems have: a failure's scene set by the shell (named
// pipes, symbolic links, devices such as /dev/full and the system's own words for each), and an
// export beside the harvest driver, a POSIX child process.

#include "child_process.h"
#include "export_run.h"
#include "fault_site.h"
#include "scripted_peer.h"
#include "temp_catalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace export_test;
using test_support::TempCatalogue;

struct FailureCase {
    const char* label;
    const char* setup; // shell commands run in the catalogue's folder first
    QStringList arguments;
    int exit;
    const char* message;
};

class Failure : public Export, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, HasItsMessageAndExitCodeAndLeavesNoOutput) {
    const FailureCase& c = GetParam();
    Insert(QStringLiteral("('100001', X'FFD8FFE0', 'jpg', 'a', 1), ('100002', X'FFD8FFE1', 'jpg', "
                          "'b', 2)"));
    ASSERT_EQ(
        QProcess::execute(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("cd '%1' && %2").arg(catalogue.Dir(), QString::fromUtf8(c.setup))}),
        0);
    // The engine's shared-memory index and log beside the catalogue are not the export's.
    const auto entries = [&] {
        return QDir(catalogue.Dir())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
            .filter(QRegularExpression(QStringLiteral("^(?!katalog\\.mdb-)")));
    };
    const QStringList before = entries();
    const Result result = Run(c.arguments);
    EXPECT_EQ(result.exit, c.exit) << result.err.toStdString();
    EXPECT_TRUE(result.err.startsWith(QStringLiteral("katalog-export: ")));
    EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.message))) << result.err.toStdString();
    // No new file, no temporary left behind, the old output untouched.
    EXPECT_EQ(entries(), before);
    if (QFileInfo(Path("out.csv")).isFile()) {
        EXPECT_EQ(FileBytes(Path("out.csv")), QByteArray("old"));
    }
    // Nothing is written through a planted link, and no half picture stays in the folder.
    if (QFileInfo::exists(Path("victim"))) {
        EXPECT_EQ(FileBytes(Path("victim")), QByteArray("mine"));
    }
    EXPECT_EQ(QDir(Path("pics"))
                  .entryList(QDir::Files | QDir::Hidden)
                  .filter(QRegularExpression(QStringLiteral("^\\."))),
              QStringList());
}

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
                    "no/such/dir/out.csv: No such file or directory"},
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
                    "refusing to write pics/100002.jpg: it is a symbolic link"},
        FailureCase{"picture_name_is_a_dangling_link",
                    "mkdir pics && ln -s ../nothing-yet pics/100001.jpg",
                    {"--pictures", "pics", "-o", "out.csv"},
                    8,
                    "refusing to write pics/100001.jpg: it is a symbolic link"},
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

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.label;
}

// Each export during a harvest by another process is a consistent snapshot: whole records of
// the listing in order, never fewer than an earlier export saw.
TEST(ExportDuringHarvest, SeesWholeRecordsAndNeverBlocksTheHarvest) {
    TempCatalogue catalogue;
    peer::ScriptedPeer server;
    std::vector<fault::SiteRow> rows;
    for (int i = 0; i < 1500; ++i) {
        rows.push_back(fault::MakeRow(i, 2048));
    }
    fault::ServeSite(server, rows, fault::ListingPage(rows));
    const std::string dir = catalogue.Dir().toStdString();
    fault::ChildProcess harvest(HARVEST_DRIVER,
                                {"harvest", catalogue.Path().toStdString(),
                                 fault::ListingAddress(server), fault::SiteBase(server), ""},
                                dir + "/harvest.out");
    int exports = 0, during = 0;
    qsizetype seen = 0;
    bool ended = false;
    while (!ended) {
        ended = harvest.Ended();
        const Result result =
            RunExport({QStringLiteral("--pictures"), QStringLiteral("pics"),
                       QStringLiteral("--no-bom"), QStringLiteral("-o"), QStringLiteral("out.csv")},
                      catalogue.Dir());
        ASSERT_EQ(result.exit, 0) << result.err.toStdString();
        ++exports;
        const QList<QByteArray> lines =
            FileBytes(catalogue.Dir() + QStringLiteral("/out.csv")).split('\n');
        const qsizetype records = lines.size() - 2; // header and the empty rest after the last
        ASSERT_GE(records, seen);
        seen = records;
        during += !ended && records > 0 && records < qsizetype(rows.size());
        for (qsizetype i = 0; i < records; ++i) {
            const fault::SiteRow& row = rows[std::size_t(i)];
            // The harvested field is the run's start when the harvest keeps a log, else empty.
            const QList<QByteArray> fields = lines[i + 1].split(';');
            ASSERT_EQ(fields.size(), 7) << lines[i + 1].toStdString();
            const std::string expected = std::to_string(i + 1) + ';' + row.code + ';' + row.name +
                                         ';' + std::to_string(int(row.cost)) + ".5;" + row.ext +
                                         ';' + row.code + '.' + row.ext + "\r";
            ASSERT_EQ(fields.mid(0, 6).join(';').toStdString() + '\r', expected);
            const QByteArray harvested = fields[6].chopped(1); // the line's CR
            ASSERT_TRUE(harvested.isEmpty() || harvested.endsWith('Z')) << harvested.toStdString();
        }
    }
    EXPECT_EQ(harvest.Wait(), 0);
    EXPECT_EQ(fault::ReadFile(dir + "/harvest.out"), "ok\n");
    EXPECT_EQ(seen, qsizetype(rows.size()));
    EXPECT_GT(during, 0) << "no export overlapped the harvest (" << exports << " exports)";
    EXPECT_EQ(FileBytes(catalogue.Dir() + QStringLiteral("/pics/100001.gif")),
              QByteArray::fromStdString(rows[1].picture));
}

} // namespace
