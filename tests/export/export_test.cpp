// katalog-export as a user runs it: real catalogue files, the program as a child process, its
// outputs read back by Python's csv module and openpyxl.

#include "child_process.h"
#include "export_run.h"
#include "fault_site.h"
#include "odd_storage.h"
#include "scripted_peer.h"
#include "temp_catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace export_test;
using test_support::TempCatalogue;

// The failed open is an EXPECT because a function that returns a value cannot use ASSERT, which
// returns without one. The test then goes on with empty bytes, and the failure message names the
// file.
QByteArray SampleImage(const char* name) {
    QFile file(QStringLiteral(SAMPLE_IMAGES "/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Names that break naive writers: quotes, separators of either kind, line ends, Cyrillic.
const QString kTrickyName = QString::fromUtf8("Чайник \"Витязь\"; 1,7 л\r\nсталь, \"стекло\"");

// One set of format options with what they must produce. The separator and the expected byte order
// mark are given apart from the arguments because the test needs them to parse and check the file;
// they must agree with the options by hand.
struct CsvCase {
    const char* label;
    QStringList arguments;
    char separator;
    bool bom;
    QString cost; // 1234.5 as written
};

class CsvRoundTrip : public Export, public testing::WithParamInterface<CsvCase> {};

// Four records go in, and their ids 1 to 4 follow the order of insertion. NULL and the empty
// string come back alike as an empty field, while a cost of 0 is written as "0" and a NULL cost as
// nothing.
TEST_P(CsvRoundTrip, ReadsBackEveryValue) {
    const CsvCase& c = GetParam();
    // The values stand in the order code, picture, extension, name, cost. Apostrophes in the name
    // are doubled because it is pasted into an SQL literal.
    Insert(QStringLiteral("('100001', NULL, 'jpg', '%1', 1234.5), ('100002', NULL, NULL, NULL, "
                          "NULL), ('', NULL, '', '', 0), ('=1+1', NULL, 'gif', 'plain', 7)")
               .arg(QString(kTrickyName).replace(QLatin1Char('\''), QStringLiteral("''"))));
    ASSERT_EQ(Run(c.arguments + QStringList{QStringLiteral("-o"), QStringLiteral("out.csv")}).exit,
              0);
    // The raw view is needed for the byte order mark, which the parsed rows compared below do not
    // show.
    const QJsonObject raw =
        ReadBack({QStringLiteral("csv"), Path("out.csv"), QString(QLatin1Char(c.separator))});
    EXPECT_EQ(raw[QStringLiteral("bom")].toBool(), c.bom);
    // Only the cost differs between the cases: 1234.5 is expected as the case's own text, so
    // "1234,5" where the decimal sign is a comma. The name has to come back with its quotes, its
    // semicolon and its CR LF intact.
    const std::vector<std::vector<QString>> expected{
        {"id", "CODE", "name_tovara", "cost", "ext", "harvested"},
        {"1", "100001", kTrickyName, c.cost, "jpg", ""},
        {"2", "100002", "", "", "", ""},
        {"3", "", "", "0", "", ""},
        // A formula-like text stays text.
        {"4", "'=1+1", "plain", "7", "gif", ""}};
    EXPECT_EQ(CsvRows(Path("out.csv"), c.separator), expected);
    // RFC 4180 line ends outside the quoted name.
    EXPECT_TRUE(FileBytes(Path("out.csv")).endsWith("7;gif;\r\n") || c.separator != ';');
}

// The label becomes the last part of the test's name, so it must be unique and hold only letters,
// digits and underscores. In the case with a comma for both separator and decimal sign, 1234,5
// contains the separator and must be quoted to read back as one field. The cases also mix the
// "--option value" and "--option=value" forms, so both stay covered.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvRoundTrip,
    testing::Values(CsvCase{"defaults", {}, ';', true, QStringLiteral("1234.5")},
                    CsvCase{"comma_decimal",
                            {QStringLiteral("--decimal"), QStringLiteral(",")},
                            ';',
                            true,
                            QStringLiteral("1234,5")},
                    CsvCase{"comma_separator_and_decimal",
                            {QStringLiteral("--separator"), QStringLiteral(","),
                             QStringLiteral("--decimal=,")},
                            ',',
                            true,
                            QStringLiteral("1234,5")},
                    CsvCase{"tab_no_bom",
                            {QStringLiteral("--separator=tab"), QStringLiteral("--no-bom")},
                            '\t',
                            false,
                            QStringLiteral("1234.5")}),
    [](const auto& info) { return std::string(info.param.label); });

// Runs the program without --decimal under two locales. It starts the process itself because the
// child needs an environment of its own. A non-empty reason from the helper skips the test.
TEST_F(Export, DecimalDefaultsToTheLocale) {
    if (const std::string why = LocaleNotSetByEnvironment(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    Insert(QStringLiteral("('100001', NULL, 'jpg', 'a', 1234.5)"));
    QProcess process;
    process.setWorkingDirectory(catalogue.Dir());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides LANG and the other LC_ variables, so the result does not depend on the
    // locale of the machine that runs the test. The rest of the environment is kept.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("ru_RU.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(ExportProgram(), {QStringLiteral("-o"), QStringLiteral("-")});
    process.waitForFinished();
    const QByteArray out = process.readAllStandardOutput();
    // Searching for a part of the output passes over the byte order mark, the header and the id.
    // The comma in 1234,5 needs no quotes here because the separator is a semicolon.
    EXPECT_TRUE(out.contains("100001;a;1234,5;jpg;")) << out.toStdString();
    // Under the C locale the point.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // A process takes its environment when it starts, so the changed copy has to be set again
    // before the second start. The first run's output has been read by then, and the next read
    // returns the second run's alone.
    process.setProcessEnvironment(environment);
    process.start(ExportProgram(), {QStringLiteral("-o"), QStringLiteral("-")});
    process.waitForFinished();
    EXPECT_TRUE(process.readAllStandardOutput().contains("100001;a;1234.5;jpg;"));
}

// The file and the pipe are compared byte for byte. That alone would also hold if both lacked the
// byte order mark or the header, so the start of the output is checked against fixed bytes as
// well.
TEST_F(Export, StandardOutputCarriesTheSameBytesAsAFile) {
    Insert(QStringLiteral("('100001', NULL, 'jpg', 'a', 1.5), ('100002', NULL, 'gif', 'b', 2)"));
    ASSERT_EQ(Run({QStringLiteral("-o"), QStringLiteral("out.csv")}).exit, 0);
    const Result piped = Run({QStringLiteral("-o"), QStringLiteral("-")});
    ASSERT_EQ(piped.exit, 0) << piped.err.toStdString();
    EXPECT_EQ(piped.out, FileBytes(Path("out.csv")));
    EXPECT_TRUE(piped.out.startsWith("\xEF\xBB\xBFid;CODE;name_tovara;cost;ext;harvested\r\n"));
    EXPECT_TRUE(piped.err.isEmpty()) << "no progress bar without a terminal";
}

// Five records cover the kinds of picture: a real JPEG, a real GIF, eight bytes stored as png,
// NULL and an empty blob. The first three get a file and a name in the picture column, but the
// eight bytes get no thumbnail. The last two get neither file nor name.
TEST_F(Export, XlsxKeepsNumbersTextHeaderPanesAndThumbnails) {
    const QByteArray jpeg = SampleImage("clipper.jpg");
    const QByteArray gif = SampleImage("egg_boiler.gif");
    Insert(QStringLiteral("('100001', %1, 'jpg', '%2', 1234.5), ('100002', %3, 'gif', 'b', 99), "
                          "('100003', X'89504E470D0A1A0A', 'png', 'png bytes', NULL), "
                          "('100001', NULL, NULL, NULL, 1200), ('100004', X'', 'jpg', 'empty', 5)")
               .arg(Hex(jpeg),
                    QString(kTrickyName).replace(QLatin1Char('\''), QStringLiteral("''")),
                    Hex(gif)));
    const Result result =
        Run({QStringLiteral("--format"), QStringLiteral("xlsx"), QStringLiteral("--pictures"),
             QStringLiteral("pics"), QStringLiteral("-o"), QStringLiteral("catalogue.xlsx")});
    ASSERT_EQ(result.exit, 0) << result.err.toStdString();
    const QJsonObject book = ReadBack({QStringLiteral("xlsx"), Path("catalogue.xlsx")});
    const QJsonArray sheets = book[QStringLiteral("sheets")].toArray();
    ASSERT_EQ(sheets.size(), 1);
    const QJsonObject sheet = sheets[0].toObject();
    EXPECT_EQ(sheet[QStringLiteral("title")].toString(), QStringLiteral("katalog"));
    EXPECT_EQ(sheet[QStringLiteral("freeze")].toString(), QStringLiteral("A2"));
    // The filter spans the whole table: eight columns, A to H, and six rows, the header and five
    // records. Another column or record in this test changes the expected range.
    EXPECT_EQ(sheet[QStringLiteral("filter")].toString(), QStringLiteral("A1:H6"));
    // Thumbnails in the rows of the JPEG and the GIF (0-based rows 1 and 2) only.
    EXPECT_EQ(sheet[QStringLiteral("pictures")].toArray(), (QJsonArray{1, 2}));

    const QJsonArray rows = sheet[QStringLiteral("rows")].toArray();
    ASSERT_EQ(rows.size(), 6);
    // Rows and columns count from 0 and row 0 is the header, so the record with id n is in row n.
    const auto cell = [&](int row, int column) { return rows[row].toArray()[column].toObject(); };
    const auto value = [&](int row, int column) {
        return cell(row, column).value(QStringLiteral("value"));
    };
    // The type is the name of the Python type the reader found, such as int, str, float or
    // NoneType. It tells a number from text that looks like one, and an empty cell from an empty
    // string.
    const auto type = [&](int row, int column) {
        return cell(row, column).value(QStringLiteral("type")).toString();
    };
    // With --pictures the sheet has a picture column before harvested, and the thumbnail comes
    // last.
    const QStringList header{"id",  "CODE",    "name_tovara", "cost",
                             "ext", "picture", "harvested",   "thumbnail"};
    for (int column = 0; column < header.size(); ++column) {
        EXPECT_EQ(value(0, column).toString(), header[column]);
    }
    EXPECT_EQ(type(1, 0), QStringLiteral("int"));
    EXPECT_EQ(type(1, 1), QStringLiteral("str")) << "codes stay text";
    EXPECT_EQ(value(1, 1).toString(), QStringLiteral("100001"));
    EXPECT_EQ(value(1, 2).toString(), kTrickyName);
    EXPECT_EQ(type(1, 3), QStringLiteral("float"));
    EXPECT_EQ(value(1, 3).toDouble(), 1234.5);
    EXPECT_EQ(value(2, 3).toInt(), 99);
    EXPECT_EQ(type(3, 3), QStringLiteral("NoneType"));
    // The position is looked up in the header, here 5, so that picture + 1 is the harvested
    // column.
    const int picture = int(header.indexOf(QStringLiteral("picture")));
    EXPECT_EQ(type(1, picture + 1), QStringLiteral("NoneType")) << "no run log, no date";
    EXPECT_EQ(value(1, picture).toString(), QStringLiteral("100001.jpg"));
    EXPECT_EQ(value(3, picture).toString(), QStringLiteral("100003.png"));
    EXPECT_EQ(type(4, picture), QStringLiteral("NoneType")) << "no bytes, no file";
    EXPECT_EQ(type(5, picture), QStringLiteral("NoneType")) << "empty bytes, no file";
    EXPECT_EQ(FileBytes(Path("pics/100001.jpg")), jpeg);
    EXPECT_EQ(FileBytes(Path("pics/100002.gif")), gif);
    // Three files for five records: the NULL and the empty picture leave nothing in the folder.
    EXPECT_EQ(QDir(Path("pics")).entryList(QDir::Files).size(), 3);
}

// Codes 100001 and 100003 occur twice and NULL twice. The records without a code count as one
// code, so only the later of them stays.
TEST_F(Export, LatestKeepsTheLastRecordOfEachCode) {
    Insert(
        QStringLiteral("('100001', NULL, 'jpg', 'old', 10), ('100002', NULL, 'jpg', 'only', 20), "
                       "('100001', NULL, 'jpg', 'new', 11), (NULL, NULL, NULL, 'no code 1', 1), "
                       "(NULL, NULL, NULL, 'no code 2', 2), ('100003', NULL, 'gif', 'c', 30), "
                       "('100003', NULL, 'gif', 'c again', 31)"));
    ASSERT_EQ(Run({QStringLiteral("--latest"), QStringLiteral("--no-bom"), QStringLiteral("-o"),
                   QStringLiteral("latest.csv")})
                  .exit,
              0);
    // The rows come in the order of the records kept, not of the codes: 100001 was seen first, but
    // its last record has id 3, so it follows 100002 with id 2.
    const std::vector<std::vector<QString>> expected{
        {"id", "CODE", "name_tovara", "cost", "ext", "harvested"},
        {"2", "100002", "only", "20", "jpg", ""},
        {"3", "100001", "new", "11", "jpg", ""},
        {"5", "", "no code 2", "2", "", ""},
        {"7", "100003", "c again", "31", "gif", ""}};
    EXPECT_EQ(CsvRows(Path("latest.csv"), ';'), expected);
}

// In a full export a second picture for the same code gets its record's id as a suffix. Here the
// older record is left out before names are given, so the newer one takes 100001.jpg and the bytes
// X'01' are not written at all.
TEST_F(Export, LatestPicturesTakeTheBareNames) {
    Insert(
        QStringLiteral("('100001', X'01', 'jpg', 'old', 10), ('100001', X'02', 'jpg', 'new', 11), "
                       "('100002', X'03', 'gif', 'b', 20)"));
    ASSERT_EQ(Run({QStringLiteral("--latest"), QStringLiteral("--pictures"), QStringLiteral("p"),
                   QStringLiteral("-o"), QStringLiteral("latest.csv")})
                  .exit,
              0);
    const auto rows = CsvRows(Path("latest.csv"), ';');
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][ColumnOf(rows[0], "picture")], QStringLiteral("100001.jpg"));
    EXPECT_EQ(FileBytes(Path("p/100001.jpg")), QByteArray("\x02"));
    EXPECT_EQ(QDir(Path("p")).entryList(QDir::Files), (QStringList{"100001.jpg", "100002.gif"}));
}

// Code 100001 has the costs 100, 120, 120 and 110.25 in records 1, 3, 4 and 6. That gives a first
// cost of 100, a last cost of 110.25, four harvests and a last change from 120 to 110.25.
TEST_F(Export, HistoryGivesFirstLastCountAndTheLastChange) {
    Insert(
        QStringLiteral("('100001', NULL, 'jpg', 'a1', 100), ('100002', NULL, 'jpg', 'b', 50), "
                       "('100001', NULL, 'jpg', 'a2', 120), ('100001', NULL, 'jpg', 'a3', 120), "
                       "('100002', NULL, 'jpg', 'b', 50), ('100001', NULL, 'jpg', 'a4', 110.25), "
                       "('100003', NULL, 'gif', 'c', NULL), ('100003', NULL, 'gif', 'c', 7), "
                       "('100004', NULL, 'gif', 'd', 8)"));
    ASSERT_EQ(
        Run({QStringLiteral("--history"), QStringLiteral("-o"), QStringLiteral("h.csv")}).exit, 0);
    // A code whose cost stayed the same (100002) or that was seen once (100004) has both change
    // columns empty. Going from no cost to 7 (100003) does count as a change: the previous cost is
    // empty and the new one is 7.
    const std::vector<std::vector<QString>> expected{
        {"CODE", "name_tovara", "first_cost", "last_cost", "harvests", "previous_cost", "new_cost",
         "last_id", "harvested", "first_harvested", "price_changed"},
        {"100001", "a4", "100", "110.25", "4", "120", "110.25", "6", "", "", ""},
        {"100002", "b", "50", "50", "2", "", "", "5", "", "", ""},
        {"100003", "c", "", "7", "2", "", "7", "8", "", "", ""},
        {"100004", "d", "8", "8", "1", "", "", "9", "", "", ""}};
    EXPECT_EQ(CsvRows(Path("h.csv"), ';'), expected);

    ASSERT_EQ(
        Run({QStringLiteral("--history"), QStringLiteral("-o"), QStringLiteral("h.xlsx")}).exit, 0);
    const QJsonObject sheet =
        ReadBack({QStringLiteral("xlsx"), Path("h.xlsx")})[QStringLiteral("sheets")][0].toObject();
    EXPECT_EQ(sheet[QStringLiteral("title")].toString(), QStringLiteral("history"));
    // Row 1 is code 100001. Column 4 is the number of harvests and column 6 the new cost, in the
    // same column order as the CSV above.
    const QJsonArray first = sheet[QStringLiteral("rows")].toArray()[1].toArray();
    EXPECT_EQ(first[4].toObject()[QStringLiteral("type")].toString(), QStringLiteral("int"));
    EXPECT_EQ(first[6].toObject()[QStringLiteral("value")].toDouble(), 110.25);
}

// A name is the code and the extension, cleaned of characters that could lead out of the folder.
// The record's id is added when the name is taken or cannot stand alone. The ids are the positions
// in the insert, 1 to 8.
TEST_F(Export, PicturesAreWrittenUnchangedUnderSafeUniqueNames) {
    // The explicit lengths count the four raw bytes and the text after them: 4 + 6 = 10 and 4 + 7
    // = 11.
    const QByteArray a("\xFF\xD8\xFF\xE0 first", 10), b("GIF89a second"), c("GIF89a third"),
        d("\xFF\xD8\xFF\xE0 fourth", 11), e("raw bytes");
    // The placeholder %5 is used three times, so three records share the same bytes. Each must
    // still get a file of its own, as files belong to records and not to contents.
    Insert(QStringLiteral("('100001', %1, 'jpg', 'a', 1), ('100001', %2, 'gif', 'b', 2), "
                          "('ab', %3, 'gif', 'c', 3), ('AB', %4, 'jpg', 'd', 4), "
                          "('../x', %5, 'exe/../', 'e', 5), ('100001', NULL, 'jpg', 'f', 6), "
                          "('CON', %5, 'txt', 'g', 7), (NULL, %5, 'bin', 'h', 8)")
               .arg(Hex(a), Hex(b), Hex(c), Hex(d), Hex(e)));
    // Nothing in the test makes "out" or "out/pics", so the program has to create the parent
    // folder as well.
    const Result result = Run({QStringLiteral("--pictures"), QStringLiteral("out/pics"),
                               QStringLiteral("-o"), QStringLiteral("p.csv")});
    ASSERT_EQ(result.exit, 0) << result.err.toStdString();
    const std::vector<std::vector<QString>> rows = CsvRows(Path("p.csv"), ';');
    ASSERT_EQ(rows.size(), 9u);
    // The second 100001 becomes 100001_2. AB differs from ab only in case, which would be one file
    // on some file systems, so it becomes AB_4. The path ../x turns into ---x, and its extension
    // exe/../ into exe. CON is a reserved device name on Windows and gets its id, and a NULL code
    // leaves just _8. The record without bytes has no name.
    const std::vector<std::pair<QString, QByteArray>> files{
        {"100001.jpg", a}, {"100001_2.gif", b}, {"ab.gif", c}, {"AB_4.jpg", d}, {"---x.exe", e},
        {"", {}},          {"CON_7.txt", e},    {"_8.bin", e}};
    const std::size_t picture = ColumnOf(rows[0], "picture");
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(rows[i + 1][picture], files[i].first) << "row " << i + 1;
        if (!files[i].first.isEmpty()) {
            EXPECT_EQ(FileBytes(Path("out/pics/") + files[i].first), files[i].second)
                << files[i].first.toStdString();
        }
    }
    // Eight records less the one without bytes. A lower count would mean that one picture had
    // replaced another.
    EXPECT_EQ(QDir(Path("out/pics")).entryList(QDir::Files).size(), 7);

    // The history names the picture of each code's last record.
    ASSERT_EQ(Run({QStringLiteral("--history"), QStringLiteral("--pictures"), QStringLiteral("hp"),
                   QStringLiteral("-o"), QStringLiteral("h.csv")})
                  .exit,
              0);
    // Six codes and the header make seven rows. The pictures go to a new folder, so the names do
    // not depend on the files of the first run.
    const auto history = CsvRows(Path("h.csv"), ';');
    ASSERT_EQ(history.size(), 7u);
    // Names are given in the order of the rows, and the history sorts by code without regard to
    // case. AB therefore comes before ab here and keeps the bare name while ab gets its id 3, the
    // reverse of the export above.
    QStringList names;
    for (std::size_t i = 1; i < history.size(); ++i) {
        names << history[i][ColumnOf(history[0], "picture")];
    }
    // Codes in order: NULL, ../x, 100001 (last record without bytes), AB then ab (one name).
    EXPECT_EQ(names, (QStringList{"_8.bin", "---x.exe", "", "AB.jpg", "ab_3.gif", "CON_7.txt"}))
        << names.join(QLatin1Char(',')).toStdString();
}

// A picture folder on a file system that fills up: the picture that does not fit leaves
// nothing, the ones before stay whole.
TEST_F(Export, AFullPictureFolderIsDiskFullAndKeepsOnlyWholePictures) {
    // The mount may not be possible where the test runs; the test is then skipped with the reason
    // instead of failing.
    test_support::ScratchMount disk(test_support::ScratchMount::Kind::Tmpfs, 256);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Why();
    }
    const QByteArray small(1000, 's'), large(1024 * 1024, 'L');
    // The third picture is as small as the first. That it is missing afterwards shows that the
    // export stops at the picture that failed and does not go on with later records that might
    // fit.
    Insert(QStringLiteral("('100001', %1, 'jpg', 'a', 1), ('100002', %2, 'jpg', 'b', 2), "
                          "('100003', %1, 'jpg', 'c', 3)")
               .arg(Hex(small), Hex(large)));
    const QString pictures = disk.Dir() + QStringLiteral("/pics");
    const Result result = Run(
        {QStringLiteral("--pictures"), pictures, QStringLiteral("-o"), QStringLiteral("out.csv")});
    // A full disk has its own exit status, 7. The message must name the picture and carry the
    // system's text for the error.
    EXPECT_EQ(result.exit, 7) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("pics/100002.jpg: No space left on device")))
        << result.err.toStdString();
    // Hidden files are listed too, so an unfinished picture left under a temporary name would fail
    // the test.
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files | QDir::Hidden), QStringList{"100001.jpg"});
    EXPECT_EQ(FileBytes(pictures + QStringLiteral("/100001.jpg")), small);
    // The output lies in the catalogue's folder and not on the full mount, yet it must not appear
    // either: a failed export leaves no table that looks complete.
    EXPECT_FALSE(QFileInfo::exists(Path("out.csv")));
}

// Both texts go to standard output with status 0. The space after the program's name in the
// version check leaves room for the version without fixing it.
TEST_F(Export, HelpAndVersion) {
    const Result help = Run({QStringLiteral("--help")});
    EXPECT_EQ(help.exit, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: katalog-export"));
    EXPECT_TRUE(help.out.contains("--pictures DIR"));
    const Result version = Run({QStringLiteral("--version")});
    EXPECT_EQ(version.exit, 0);
    EXPECT_TRUE(version.out.startsWith("katalog-export "));
}

TEST_F(Export, NeverWritesTheCatalogue) {
    Insert(QStringLiteral("('100001', X'FFD8FFE0', 'jpg', 'a', 1)"));
    // The bytes and the time are taken before the file is made read-only, so they describe it
    // untouched. The time is compared as well because a rewrite with the same contents would not
    // show in the bytes.
    const QByteArray before = FileBytes(catalogue.Path());
    const QDateTime modified = QFileInfo(catalogue.Path()).lastModified();
    if (!catalogue.MakeReadOnly()) {
        GTEST_SKIP() << "no way to make the file read-only here";
    }
    // The run with pictures and a workbook must succeed on a read-only catalogue, so the export
    // cannot depend on write access to that file.
    const Result result = Run({QStringLiteral("--pictures"), QStringLiteral("p"),
                               QStringLiteral("-o"), QStringLiteral("out.xlsx")});
    EXPECT_EQ(result.exit, 0) << result.err.toStdString();
    EXPECT_EQ(FileBytes(catalogue.Path()), before);
    EXPECT_EQ(QFileInfo(catalogue.Path()).lastModified(), modified);
}

// A table of another shape: no id column (the row id stands in), names in other letter case.
TEST(ExportShape, TableWithoutIdUsesTheRowId) {
    // This test does not use the fixture because it needs a table definition of its own.
    TempCatalogue catalogue(QStringLiteral(
        "CREATE TABLE katalog (code TEXT, FOTO BLOB, Ext TEXT, NAME_TOVARA TEXT, Cost NUMERIC, "
        "extra TEXT);"));
    // There is no column list, so the values follow the order of the table definition. The NUMERIC
    // column turns '12.5' into a number, while 'n/a' cannot be converted and stays text. The
    // second picture is stored as text and not as a blob.
    catalogue.Exec(QStringLiteral(
        "INSERT INTO katalog VALUES ('100001', X'FFD8FFE0', 'jpg', 'a', '12.5', 'x'), "
        "('100001', 'text bytes', 'txt', 'b', 'n/a', 'y');"));
    const Result result =
        RunExport({QStringLiteral("--pictures"), QStringLiteral("p"), QStringLiteral("--no-bom"),
                   QStringLiteral("-o"), QStringLiteral("-")},
                  catalogue.Dir());
    ASSERT_EQ(result.exit, 0) << result.err.toStdString();
    // The header has the usual spelling whatever the case in the table, and the column "extra" is
    // not exported. The row ids 1 and 2 serve as id and also as the suffix in 100001_2.txt. Each
    // line ends with a separator because harvested is empty.
    EXPECT_EQ(result.out, QByteArray("id;CODE;name_tovara;cost;ext;picture;harvested\r\n"
                                     "1;100001;a;12.5;jpg;100001.jpg;\r\n"
                                     "2;100001;b;n/a;txt;100001_2.txt;\r\n"));
    EXPECT_EQ(FileBytes(catalogue.Dir() + QStringLiteral("/p/100001_2.txt")),
              QByteArray("text bytes"));
}

// Each export during a harvest by another process is a consistent snapshot: whole records of
// the listing in order, never fewer than an earlier export saw.
TEST(ExportDuringHarvest, SeesWholeRecordsAndNeverBlocksTheHarvest) {
    // A harvest runs in a child process while this process serves the site and exports again and
    // again. Each output is checked against the rows that were served.
    TempCatalogue catalogue;
    peer::ScriptedPeer server;
    std::vector<fault::SiteRow> rows;
    for (int i = 0; i < 1500; ++i) {
        rows.push_back(fault::MakeRow(i, 2048));
    }
    // The site has to be served before the harvest starts, as the child is given its addresses as
    // arguments.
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
        // The state is read before the export, not after it. The last pass thus starts an export
        // when the harvest is known to have ended, and that export must see all the records; read
        // afterwards, the loop could stop on an older snapshot.
        ended = harvest.Ended();
        const Result result =
            RunExport({QStringLiteral("--pictures"), QStringLiteral("pics"),
                       QStringLiteral("--no-bom"), QStringLiteral("-o"), QStringLiteral("out.csv")},
                      catalogue.Dir());
        ASSERT_EQ(result.exit, 0) << result.err.toStdString();
        ++exports;
        const QList<QByteArray> lines =
            FileBytes(catalogue.Dir() + QStringLiteral("/out.csv")).split('\n');
        // Splitting n records gives n + 2 pieces, so 3 records give 5. This relies on names
        // without line ends.
        const qsizetype records = lines.size() - 2; // header and the empty rest after the last
        // Equal counts are allowed, since two exports may fall between the same two writes of the
        // harvest.
        ASSERT_GE(records, seen);
        seen = records;
        // Counts the exports that really met a half-filled catalogue: the harvest was still
        // running beforehand, and the output had some of the 1500 records but not all.
        during += !ended && records > 0 && records < qsizetype(rows.size());
        // Record i must be row i of the listing, which rules out gaps, swapped rows and
        // half-written records in one comparison.
        for (qsizetype i = 0; i < records; ++i) {
            const fault::SiteRow& row = rows[std::size_t(i)];
            // The harvested field is the run's start when the harvest keeps a log, else empty.
            const QList<QByteArray> fields = lines[i + 1].split(';');
            ASSERT_EQ(fields.size(), 7) << lines[i + 1].toStdString();
            // The cost is cut to its whole part and ".5" added, so this holds for rows whose cost
            // ends in a half. The picture has the bare name in each run although the folder is
            // used again: files from earlier exports do not force a suffix.
            const std::string expected = std::to_string(i + 1) + ';' + row.code + ';' + row.name +
                                         ';' + std::to_string(int(row.cost)) + ".5;" + row.ext +
                                         ';' + row.code + '.' + row.ext + "\r";
            // The seventh field is left out because its value depends on when the harvest ran; it
            // is checked by its form below.
            ASSERT_EQ(fields.mid(0, 6).join(';').toStdString() + '\r', expected);
            const QByteArray harvested = fields[6].chopped(1); // the line's CR
            ASSERT_TRUE(harvested.isEmpty() || harvested.endsWith('Z')) << harvested.toStdString();
        }
    }
    // The harvest must have ended well too: the status and its own "ok" show that the exports
    // reading beside it did not make it fail.
    EXPECT_EQ(harvest.Wait(), 0);
    EXPECT_EQ(fault::ReadFile(dir + "/harvest.out"), "ok\n");
    EXPECT_EQ(seen, qsizetype(rows.size()));
    // Without this the test could pass with exports that all ran before the first record or after
    // the last one, and so prove nothing about overlap.
    EXPECT_GT(during, 0) << "no export overlapped the harvest (" << exports << " exports)";
    EXPECT_EQ(FileBytes(catalogue.Dir() + QStringLiteral("/pics/100001.gif")),
              QByteArray::fromStdString(rows[1].picture));
}

} // namespace
