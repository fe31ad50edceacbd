// Values that other tools may have written into a catalogue, as the export hands them on: numbers
// no spreadsheet can hold, bytes that are no UTF-8, NUL inside a text.

#include "export_run.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using namespace export_test;

// A cell of a sheet by its header's name: {"type", "value"}.
QJsonObject SheetCell(const QJsonObject& sheet, int row, const char* column) {
    const QJsonArray rows = sheet[QStringLiteral("rows")].toArray();
    const QJsonArray header = rows[0].toArray();
    for (int i = 0; i < header.size(); ++i) {
        if (header[i].toObject()[QStringLiteral("value")].toString() == QString::fromUtf8(column)) {
            return rows[row].toArray()[i].toObject();
        }
    }
    ADD_FAILURE() << "no column " << column;
    return {};
}

struct NonFiniteCase {
    const char* label;
    QStringList arguments;
    // Per row of the export, the cells of these columns as CSV text ("" for empty).
    std::vector<const char*> columns;
    std::vector<std::vector<const char*>> cells;
    std::vector<const char*> notes;
};

class NonFinite : public Export, public testing::WithParamInterface<NonFiniteCase> {};

TEST_P(NonFinite, NumbersNoSpreadsheetHoldsAreEmptyCellsWithANote) {
    const NonFiniteCase& c = GetParam();
    // SQLite keeps infinities (9e999 overflows to one); it has no NaN.
    Insert(
        QStringLiteral("('100001', NULL, 'jpg', 'a', 9e999), ('100002', NULL, 'jpg', 'b', -9e999), "
                       "('100003', NULL, 'jpg', 'c', 5), ('100003', NULL, 'jpg', 'c', 9e999)"));
    for (const char* format : {"csv", "xlsx"}) {
        const QString out = QStringLiteral("out.") + QString::fromUtf8(format);
        const Result result = Run(c.arguments + QStringList{QStringLiteral("-o"), out});
        ASSERT_EQ(result.exit, 0) << format << ": " << result.err.toStdString();
        QStringList notes = result.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList expected;
        for (const char* note : c.notes) {
            expected << QStringLiteral("katalog-export: note: ") + QString::fromUtf8(note);
        }
        EXPECT_EQ(notes, expected) << format;
        if (QString::fromUtf8(format) == QStringLiteral("csv")) {
            const auto rows = CsvRows(Path("out.csv"));
            ASSERT_EQ(rows.size(), c.cells.size() + 1);
            for (std::size_t r = 0; r < c.cells.size(); ++r) {
                for (std::size_t k = 0; k < c.columns.size(); ++k) {
                    EXPECT_EQ(rows[r + 1][ColumnOf(rows[0], c.columns[k])],
                              QString::fromUtf8(c.cells[r][k]))
                        << "row " << r + 1 << ' ' << c.columns[k];
                }
            }
        } else {
            // openpyxl refuses a sheet that holds INF; this one it reads.
            const QJsonObject sheet = XlsxSheet(Path("out.xlsx"));
            ASSERT_EQ(sheet[QStringLiteral("rows")].toArray().size(),
                      qsizetype(c.cells.size() + 1));
            for (std::size_t r = 0; r < c.cells.size(); ++r) {
                for (std::size_t k = 0; k < c.columns.size(); ++k) {
                    const QJsonObject cell = SheetCell(sheet, int(r + 1), c.columns[k]);
                    const QString text = QString::fromUtf8(c.cells[r][k]);
                    if (text.isEmpty()) {
                        EXPECT_EQ(cell[QStringLiteral("type")].toString(),
                                  QStringLiteral("NoneType"))
                            << "row " << r + 1 << ' ' << c.columns[k];
                    } else {
                        EXPECT_EQ(cell[QStringLiteral("value")].toDouble(), text.toDouble())
                            << "row " << r + 1 << ' ' << c.columns[k];
                    }
                }
            }
        }
    }
}

// The notes on the fixture's records whose cost is infinite: the same whether every record is
// exported or only the last of each code, since those are last ones too.
const std::vector<const char*> kRecordNotes = {
    "record 1 (CODE 100001): cost is infinite, no number a spreadsheet can hold; its cell is empty",
    "record 2 (CODE 100002): cost is minus infinite, no number a spreadsheet can hold; its cell is "
    "empty",
    "record 4 (CODE 100003): cost is infinite, no number a spreadsheet can hold; its cell is "
    "empty"};

INSTANTIATE_TEST_SUITE_P(
    Cases, NonFinite,
    testing::Values(
        NonFiniteCase{"records", {}, {"cost"}, {{""}, {""}, {"5"}, {""}}, kRecordNotes},
        NonFiniteCase{"latest",
                      {QStringLiteral("--latest")},
                      {"id", "cost"},
                      {{"1", ""}, {"2", ""}, {"4", ""}},
                      kRecordNotes},
        // The history still sees the change from 5 to infinity; only the cells are empty.
        NonFiniteCase{"history",
                      {QStringLiteral("--history")},
                      {"first_cost", "last_cost", "previous_cost", "new_cost", "harvests"},
                      {{"", "", "", "", "1"}, {"", "", "", "", "1"}, {"5", "", "5", "", "2"}},
                      {"the history of CODE 100001: first_cost is infinite, no number a "
                       "spreadsheet can hold; its cell is empty",
                       "the history of CODE 100001: last_cost is infinite, no number a "
                       "spreadsheet can hold; its cell is empty",
                       "the history of CODE 100002: first_cost is minus infinite, no number a "
                       "spreadsheet can hold; its cell is empty",
                       "the history of CODE 100002: last_cost is minus infinite, no number a "
                       "spreadsheet can hold; its cell is empty",
                       "the history of CODE 100003: last_cost is infinite, no number a "
                       "spreadsheet can hold; its cell is empty",
                       "the history of CODE 100003: new_cost is infinite, no number a "
                       "spreadsheet can hold; its cell is empty"}}),
    [](const auto& info) { return std::string(info.param.label); });

// Text that is no UTF-8 (a name saved in windows-1251, a sequence cut short), NUL inside a
// text, and a text that looks like the workbook's own escape.
TEST_F(Export, OddTextReadsBackTheSameFromCsvAndXlsx) {
    Insert(QStringLiteral(
        "(CAST(X'313030303031' AS TEXT), NULL, 'jpg', CAST(X'D7E0E9EDE8EA' AS TEXT), 1), "
        "('100002', NULL, 'jpg', CAST(X'D0A7D0B0E282' AS TEXT) || 'x', 2), "
        "(CAST(X'31FF33' AS TEXT), NULL, CAST(X'6A7000' AS TEXT), CAST(X'61006200' AS TEXT), 3), "
        "('100004', NULL, 'gif', 'part_x0041_of', 4)"));
    const QString fffd = QString(QChar(0xFFFD));
    const std::vector<std::vector<QString>> expected{
        {QStringLiteral("100001"), fffd + fffd + fffd + fffd + fffd + fffd, QStringLiteral("jpg")},
        {QStringLiteral("100002"), QString::fromUtf8("Ча") + fffd + QStringLiteral("x"),
         QStringLiteral("jpg")},
        {QStringLiteral("1") + fffd + QStringLiteral("3"), QString(QLatin1String("a\0b\0", 4)),
         QString(QLatin1String("jp\0", 3))},
        {QStringLiteral("100004"), QStringLiteral("part_x0041_of"), QStringLiteral("gif")}};

    ASSERT_EQ(Run({QStringLiteral("-o"), QStringLiteral("out.csv")}).exit, 0);
    // The reader decodes strictly: a byte that is no UTF-8 would fail it.
    const auto rows = CsvRows(Path("out.csv"));
    ASSERT_EQ(rows.size(), expected.size() + 1);
    // NUL is kept as the byte it is.
    EXPECT_TRUE(FileBytes(Path("out.csv")).contains(QByteArray(";a\0b\0;", 6)));

    const Result xlsx = Run({QStringLiteral("-o"), QStringLiteral("out.xlsx")});
    ASSERT_EQ(xlsx.exit, 0) << xlsx.err.toStdString();
    const QJsonObject sheet = XlsxSheet(Path("out.xlsx"));
    // XML cannot hold NUL: the sheet carries the format's escape in its place.
    const QByteArray xml =
        ReadBack({QStringLiteral("member"), Path("out.xlsx"),
                  QStringLiteral("xl/worksheets/sheet1.xml")})[QStringLiteral("text")]
            .toString()
            .toUtf8();
    EXPECT_TRUE(xml.contains("<t>a_x0000_b_x0000_</t>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<t>part_x005F_x0041_of</t>")) << xml.toStdString();

    for (std::size_t r = 0; r < expected.size(); ++r) {
        const std::vector<const char*> columns{"CODE", "name_tovara", "ext"};
        for (std::size_t k = 0; k < columns.size(); ++k) {
            EXPECT_EQ(rows[r + 1][ColumnOf(rows[0], columns[k])], expected[r][k])
                << "csv row " << r + 1 << ' ' << columns[k];
            EXPECT_EQ(SheetCell(sheet, int(r + 1), columns[k])[QStringLiteral("value")].toString(),
                      expected[r][k])
                << "xlsx row " << r + 1 << ' ' << columns[k];
        }
    }
}

} // namespace
