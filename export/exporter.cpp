#include "export/exporter.h"

#include "export/catalogue.h"
#include "export/csv_sink.h"
#include "export/errors.h"
#include "export/output_file.h"
#include "export/picture_folder.h"
#include "export/picture_names.h"
#include "export/progress.h"
#include "export/xlsx_sink.h"

#include <QLocale>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

namespace katalog_export {
namespace {

using Kind = Column::Kind;

char LocaleDecimal() {
    const QString point = QLocale::system().decimalPoint();
    return point == QStringLiteral(",") ? ',' : '.';
}

// Pictures of the exported rows, named as the folder holds them.
class Pictures {
public:
    Pictures(Catalogue& catalogue, const std::string& dir) : catalogue_(catalogue), folder_(dir) {}

    // Writes the given bytes of a record and returns its file name.
    const std::string& Write(const Cell& code, const Cell& ext, const Cell& id,
                             std::span<const unsigned char> bytes, bool firstOfName) {
        name_ = PictureFileName(PlainText(code), PlainText(ext), PlainText(id), firstOfName);
        folder_.Write(name_, bytes);
        return name_;
    }
    // Reads the picture of the record with this row id first.
    const std::string& Write(const Cell& code, const Cell& ext, const Cell& id, std::int64_t rowid,
                             bool firstOfName) {
        catalogue_.ReadPicture(rowid, bytes_);
        return Write(code, ext, id, bytes_, firstOfName);
    }
    void Clear() { bytes_.clear(); }
    std::span<const unsigned char> Bytes() const { return bytes_; }

private:
    Catalogue& catalogue_;
    PictureFolder folder_;
    std::vector<unsigned char> bytes_;
    std::string name_;
};

std::string HasPicture(const Catalogue::Columns& c) {
    return "(" + c.foto + " IS NOT NULL AND length(" + c.foto + ") > 0)";
}

// Every record, or the last of each code, in the order of their ids.
void ExportRecords(Catalogue& catalogue, const Options& options, Pictures* pictures, Sink& sink,
                   Progress& progress) {
    const Catalogue::Columns& c = catalogue.Quoted();
    const std::string filter = options.selection == Selection::Latest
                                   ? " WHERE " + c.id + " IN (SELECT max(" + c.id +
                                         ") FROM katalog GROUP BY " + c.code + ")"
                                   : std::string();
    // One snapshot for the names and the rows.
    ReadTransaction snapshot(catalogue);
    std::string sql =
        "SELECT " + c.id + ", " + c.code + ", " + c.name + ", " + c.cost + ", " + c.ext;
    if (pictures) {
        // The first record with bytes of each file name keeps the bare name: those ids first,
        // so that the rows then stream in storage order with their pictures.
        catalogue.Execute("CREATE TEMP TABLE export_first_name (id PRIMARY KEY)");
        catalogue.Execute("INSERT INTO temp.export_first_name SELECT min(" + c.id +
                          ") FROM katalog" + (filter.empty() ? " WHERE " : filter + " AND ") +
                          HasPicture(c) + " GROUP BY katalog_name_key(" + c.code + ")");
        sql += ", " + c.foto + ", " + c.id + " IN temp.export_first_name";
    }
    sql += " FROM katalog" + filter + " ORDER BY " + c.id;

    std::vector<Column> columns{{"id", Kind::Id},
                                {"CODE", Kind::Code},
                                {"name_tovara", Kind::Name},
                                {"cost", Kind::Price},
                                {"ext", Kind::Extension}};
    if (pictures) {
        columns.push_back({"picture", Kind::File});
    }
    sink.Begin(columns);
    Cursor rows(catalogue, sql);
    Cell cells[6];
    std::int64_t done = 0;
    while (rows.Next()) {
        for (int i = 0; i < 5; ++i) {
            cells[i] = rows.At(i);
        }
        std::span<const unsigned char> picture;
        if (pictures) {
            picture = rows.At(5).kind == Cell::Kind::Null ? picture : rows.Bytes(5);
            cells[5] = picture.empty()
                           ? Cell{}
                           : Cell::Text(pictures->Write(cells[1], cells[4], cells[0], picture,
                                                        rows.At(6).integer == 1));
        }
        sink.Row(std::span<const Cell>(cells, pictures ? 6 : 5), picture);
        progress.Update(++done);
    }
    progress.Done(done);
}

// One row per code: first and last price, records, the last change of price.
void ExportHistory(Catalogue& catalogue, Pictures* pictures, Sink& sink, Progress& progress) {
    const Catalogue::Columns& c = catalogue.Quoted();
    std::string sql =
        "SELECT " + c.id + ", " + c.code + ", " + c.name + ", " + c.cost + ", " + c.ext;
    if (pictures) {
        sql += ", rowid, " + HasPicture(c) + ", katalog_name_key(" + c.code + ")";
    }
    // Codes that share a file name come together, so only the first of them keeps it bare.
    sql += " FROM katalog ORDER BY " + std::string(pictures ? "8, " : "") + c.code + ", " + c.id;

    std::vector<Column> columns{{"CODE", Kind::Code},        {"name_tovara", Kind::Name},
                                {"first_cost", Kind::Price}, {"last_cost", Kind::Price},
                                {"harvests", Kind::Count},   {"previous_cost", Kind::Price},
                                {"new_cost", Kind::Price},   {"last_id", Kind::Id}};
    if (pictures) {
        columns.push_back({"picture", Kind::File});
    }
    sink.Begin(columns);

    struct Group {
        OwnedCell code, name, ext, id, firstCost, lastCost, previousCost, newCost, key;
        std::int64_t records = 0, rowid = 0;
        bool hasPicture = false;
    } group;
    std::optional<std::string> lastWrittenKey;

    const auto emit = [&] {
        Cell cells[9] = {group.code.View(),     group.name.View(),        group.firstCost.View(),
                         group.lastCost.View(), Cell::Int(group.records), group.previousCost.View(),
                         group.newCost.View(),  group.id.View(),          {}};
        if (pictures) {
            pictures->Clear();
            if (group.hasPicture) {
                const bool first = !lastWrittenKey || *lastWrittenKey != group.key.text ||
                                   group.key.kind == Cell::Kind::Null;
                cells[8] = Cell::Text(
                    pictures->Write(cells[0], group.ext.View(), cells[7], group.rowid, first));
                lastWrittenKey = group.key.text;
            }
        }
        sink.Row(std::span<const Cell>(cells, pictures ? 9 : 8),
                 pictures ? pictures->Bytes() : std::span<const unsigned char>());
    };

    Cursor rows(catalogue, sql);
    std::int64_t done = 0;
    while (rows.Next()) {
        const Cell code = rows.At(1), cost = rows.At(3);
        if (group.records > 0 && !SameValue(code, group.code.View())) {
            emit();
            group = Group{};
        }
        if (group.records == 0) {
            group.code = OwnedCell(code);
            group.firstCost = OwnedCell(cost);
        } else if (!SameValue(cost, group.lastCost.View())) {
            group.previousCost = group.lastCost;
            group.newCost = OwnedCell(cost);
        }
        ++group.records;
        group.id = OwnedCell(rows.At(0));
        group.name = OwnedCell(rows.At(2));
        group.lastCost = OwnedCell(cost);
        group.ext = OwnedCell(rows.At(4));
        if (pictures) {
            group.rowid = rows.At(5).integer;
            group.hasPicture = rows.At(6).integer != 0;
            group.key = OwnedCell(rows.At(7));
        }
        progress.Update(++done);
    }
    if (group.records > 0) {
        emit();
    }
    progress.Done(done);
}

} // namespace

// The catalogue is read-only to the export: an output of the same name would replace it.
void RefuseToReplace(const std::string& catalogue, const std::string& output) {
    std::error_code error;
    if (output != "-" && std::filesystem::equivalent(catalogue, output, error)) {
        throw ExportError(ExitCode::Usage, "the output " + output + " is the catalogue itself");
    }
}

void Export(const Options& options) {
    Catalogue catalogue(options.catalogue);
    RefuseToReplace(options.catalogue, options.output);
    Progress progress(Progress::StderrIsTerminal() ? catalogue.MaxRowId() : 0,
                      Progress::StderrIsTerminal());
    std::optional<Pictures> pictures;
    if (!options.picturesDir.empty()) {
        pictures.emplace(catalogue, options.picturesDir);
    }
    OutputFile out(options.output);
    std::unique_ptr<Sink> sink;
    if (options.format == Format::Xlsx) {
        const char* sheet = options.selection == Selection::History  ? "history"
                            : options.selection == Selection::Latest ? "latest"
                                                                     : "katalog";
        sink = std::make_unique<XlsxSink>(out, sheet, pictures.has_value());
    } else {
        sink = std::make_unique<CsvSink>(out, options.bom, options.separator,
                                         options.decimal ? options.decimal : LocaleDecimal());
    }
    Pictures* folder = pictures ? &*pictures : nullptr;
    if (options.selection == Selection::History) {
        ExportHistory(catalogue, folder, *sink, progress);
    } else {
        ExportRecords(catalogue, options, folder, *sink, progress);
    }
    sink->Finish();
}

int Main(const std::vector<std::string>& arguments) {
    try {
        const Options options = ParseOptions(arguments);
        if (options.help) {
            std::fputs(HelpText().c_str(), stdout);
            return 0;
        }
        if (options.version) {
            std::fputs(VersionText().c_str(), stdout);
            return 0;
        }
        Export(options);
        return 0;
    } catch (const ExportError& error) {
        std::fprintf(stderr, "katalog-export: %s\n", error.what());
        return int(error.Code());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "katalog-export: %s\n", error.what());
        return int(ExitCode::Failed);
    }
}

} // namespace katalog_export
