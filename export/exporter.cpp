#include "export/exporter.h"

#include "export/catalogue.h"
#include "export/csv_sink.h"
#include "export/errors.h"
#include "export/harvest_dates.h"
#include "export/interruption.h"
#include "export/output_file.h"
#include "export/picture_folder.h"
#include "export/picture_names.h"
#include "export/progress.h"
#include "export/xlsx_sink.h"
#include "store/catalogue_location.h"
#include "store/katalog_columns.h"

#include <QFile>
#include <QLocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace katalog_export {
namespace {

using Kind = Column::Kind;

const std::string kCode = store::katalog::CODE.toStdString();
const std::string kName = store::katalog::name_tovara.toStdString();
const std::string kCost = store::katalog::cost.toStdString();
const std::string kExt = store::katalog::ext.toStdString();

char LocaleDecimal() {
    const QString point = QLocale::system().decimalPoint();
    return point == QStringLiteral(",") ? ',' : '.';
}

// The columns of one export in their order, each added once by name; the caller keeps the
// place Add gives to fill the column's cell in each row.
class Layout {
public:
    std::size_t Add(std::string name, Kind kind) {
        columns_.push_back({std::move(name), kind});
        return columns_.size() - 1;
    }
    const std::vector<Column>& Columns() const { return columns_; }
    std::size_t Size() const { return columns_.size(); }

private:
    std::vector<Column> columns_;
};

// The result columns of a query, each added once by its expression; read back by the place
// Add gives.
class SelectList {
public:
    int Add(std::string expression) {
        items_.push_back(std::move(expression));
        return int(items_.size() - 1);
    }
    std::string Sql() const {
        std::string sql;
        for (const std::string& item : items_) {
            sql += (sql.empty() ? "" : ", ") + item;
        }
        return sql;
    }

private:
    std::vector<std::string> items_;
};

// katalog's columns as a query with the run log joined names them.
struct Qualified {
    explicit Qualified(const Catalogue::Columns& c)
        : id("katalog." + c.id), code("katalog." + c.code), foto("katalog." + c.foto),
          ext("katalog." + c.ext), name("katalog." + c.name), cost("katalog." + c.cost) {}
    std::string id, code, foto, ext, name, cost;

    std::string HasPicture() const {
        return "(" + foto + " IS NOT NULL AND length(" + foto + ") > 0)";
    }
};

std::string Where(const std::string& condition) {
    return condition.empty() ? std::string() : " WHERE " + condition;
}

std::string And(const std::string& a, const std::string& b) {
    return a.empty() ? b : b.empty() ? a : "(" + a + ") AND (" + b + ")";
}

// Records harvested from `since` on. The time was normalized by the option's parser to digits
// and separators only, so it is written into the statement as it is; julianday() compares
// times written with or without milliseconds alike.
std::string SinceCondition(const HarvestDates& dates, const std::string& since) {
    if (since.empty()) {
        return {};
    }
    return dates.started + " IS NOT NULL AND julianday(" + dates.started + ") >= julianday('" +
           since + "')";
}

// Numbers a spreadsheet cannot hold (infinite, NaN) become empty cells, each noted.
class NonFiniteNumbers {
public:
    // `row` names the row in a note: "record 5 (CODE 100001)".
    void Clear(std::span<Cell> cells, const std::vector<Column>& columns,
               const std::function<std::string()>& row) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (cells[i].kind != Cell::Kind::Real || std::isfinite(cells[i].real)) {
                continue;
            }
            if (notes_.size() < kMaxNotes) {
                const char* value = std::isnan(cells[i].real) ? "NaN"
                                    : cells[i].real > 0       ? "infinite"
                                                              : "minus infinite";
                notes_.push_back(row() + ": " + columns[i].name + " is " + value +
                                 ", no number a spreadsheet can hold; its cell is empty");
            }
            ++count_;
            cells[i] = Cell{};
        }
    }
    void AddNotes(std::vector<std::string>& notes) const {
        notes.insert(notes.end(), notes_.begin(), notes_.end());
        if (count_ > notes_.size()) {
            notes.push_back("and " + std::to_string(count_ - notes_.size()) +
                            " more such numbers, left empty too");
        }
    }

private:
    static constexpr std::size_t kMaxNotes = 20;
    std::vector<std::string> notes_;
    std::size_t count_ = 0;
};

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

struct Context {
    Catalogue& catalogue;
    const Options& options;
    const HarvestDates& dates;
    Pictures* pictures;
    Sink& sink;
    Progress& progress;
    NonFiniteNumbers& nonFinite;
};

std::int64_t CountOf(const Catalogue& catalogue, const std::string& table) {
    Cursor count(catalogue, "SELECT count(*) FROM " + table);
    return count.Next() ? count.At(0).integer : 0;
}

// Every record, or the last of each code, in the order of their ids.
void ExportRecords(const Context& x) {
    const Qualified k(x.catalogue.Quoted());
    const std::string from = " FROM katalog" + x.dates.join;
    // One snapshot for the selections and the rows; it writes nothing but temporary tables,
    // and is rolled back when done.
    store::sqlite::Transaction snapshot(x.catalogue.Handle(), store::sqlite::TransactionKind::Read);
    snapshot.Begin();
    std::string condition = SinceCondition(x.dates, x.options.since);
    if (x.options.selection == Selection::Latest) {
        // Grouping reads every record before the first row comes: a phase of its own, and
        // then the exact number of rows for the bar.
        x.progress.Phase("finding the last record of each code");
        x.catalogue.Execute("CREATE TEMP TABLE export_latest (id PRIMARY KEY)");
        // A catalogue that stores changes only keeps no record of a code's later runs that
        // found it unchanged: a code listed from --since on counts with its latest record.
        std::string latestCondition = condition;
        if (x.dates.seen && !condition.empty()) {
            latestCondition = "(" + condition + ") OR " + k.code +
                              " IN (SELECT seen.code FROM harvest_seen AS seen JOIN harvest_run "
                              "AS listed ON listed.run_id = seen.last_run WHERE "
                              "julianday(listed.started) >= julianday('" +
                              x.options.since + "'))";
        }
        x.catalogue.Execute("INSERT INTO temp.export_latest SELECT max(" + k.id + ")" + from +
                            Where(latestCondition) + " GROUP BY " + k.code);
        x.progress.SetTotal(CountOf(x.catalogue, "temp.export_latest"));
        x.progress.Phase({});
        condition = k.id + " IN temp.export_latest";
    }

    SelectList select;
    const int id = select.Add(k.id), code = select.Add(k.code), name = select.Add(k.name),
              cost = select.Add(k.cost), ext = select.Add(k.ext),
              harvested = select.Add(x.dates.started);
    int foto = -1, firstOfName = -1;
    if (x.pictures) {
        // The first record with bytes of each file name keeps the bare name: those ids first,
        // so that the rows then stream in storage order with their pictures.
        x.catalogue.Execute("CREATE TEMP TABLE export_first_name (id PRIMARY KEY)");
        x.catalogue.Execute("INSERT INTO temp.export_first_name SELECT min(" + k.id + ")" + from +
                            Where(And(condition, k.HasPicture())) + " GROUP BY katalog_name_key(" +
                            k.code + ")");
        foto = select.Add(k.foto);
        firstOfName = select.Add(k.id + " IN temp.export_first_name");
    }

    Layout layout;
    const std::size_t idCell = layout.Add("id", Kind::Id), codeCell = layout.Add(kCode, Kind::Code),
                      nameCell = layout.Add(kName, Kind::Name),
                      costCell = layout.Add(kCost, Kind::Price),
                      extCell = layout.Add(kExt, Kind::Extension);
    // The dates come last, so that the columns before them stand where they stood before the
    // catalogue kept a run log.
    const std::size_t pictureCell = x.pictures ? layout.Add("picture", Kind::File) : 0;
    const std::size_t harvestedCell = layout.Add("harvested", Kind::Date);
    x.sink.Begin(layout.Columns());

    Cursor rows(x.catalogue,
                "SELECT " + select.Sql() + from + Where(condition) + " ORDER BY " + k.id);
    std::vector<Cell> cells(layout.Size());
    std::int64_t done = 0;
    while (rows.Next()) {
        CheckInterrupted();
        cells[idCell] = rows.At(id);
        cells[codeCell] = rows.At(code);
        cells[nameCell] = rows.At(name);
        cells[costCell] = rows.At(cost);
        cells[extCell] = rows.At(ext);
        cells[harvestedCell] = rows.At(harvested);
        std::span<const unsigned char> picture;
        if (x.pictures) {
            picture = rows.At(foto).kind == Cell::Kind::Null ? picture : rows.Bytes(foto);
            cells[pictureCell] =
                picture.empty()
                    ? Cell{}
                    : Cell::Text(x.pictures->Write(cells[codeCell], cells[extCell], cells[idCell],
                                                   picture, rows.At(firstOfName).integer == 1));
        }
        x.nonFinite.Clear(cells, layout.Columns(), [&] {
            return "record " + PlainText(cells[idCell]) + " (CODE " + PlainText(cells[codeCell]) +
                   ")";
        });
        x.sink.Row(cells, picture);
        x.progress.Update(++done);
    }
    x.progress.Done(done);
}

// One row per code: first and last price, records, the last change of price, and when.
void ExportHistory(const Context& x) {
    const Qualified k(x.catalogue.Quoted());
    SelectList select;
    const int id = select.Add(k.id), code = select.Add(k.code), name = select.Add(k.name),
              cost = select.Add(k.cost), ext = select.Add(k.ext),
              harvested = select.Add(x.dates.started);
    int rowid = -1, hasPicture = -1, nameKey = -1;
    std::string order = k.code + ", " + k.id;
    if (x.pictures) {
        rowid = select.Add("katalog.rowid");
        hasPicture = select.Add(k.HasPicture());
        nameKey = select.Add("katalog_name_key(" + k.code + ") AS export_name_key");
        // Codes that share a file name come together, so only the first of them keeps it bare.
        order = "export_name_key, " + order;
    }
    // With --since every record of the catalogue comes, each saying whether it is from then on:
    // the last record of a code before its first such record is the price a change brought from
    // then on is a change from, however old it is.
    const std::string since = SinceCondition(x.dates, x.options.since);
    const int inSince = since.empty() ? -1 : select.Add("coalesce(" + since + ", 0)");
    // When a code was last listed, and whether the latest run of every page that listed it
    // passed it over: from the codes each run listed (katalog-harvest --store changes).
    std::string seenJoin;
    int lastSeen = -1, vanished = -1;
    if (x.dates.seen) {
        x.catalogue.Execute(
            "CREATE TEMP TABLE export_seen (code PRIMARY KEY, last_seen, vanished) WITHOUT ROWID");
        x.catalogue.Execute(
            "INSERT INTO temp.export_seen WITH page_last AS (SELECT listing_address, max(last_run) "
            "AS last FROM harvest_seen GROUP BY listing_address), code_last AS (SELECT code, "
            "max(last_run) AS last FROM harvest_seen GROUP BY code) SELECT c.code, (SELECT started "
            "FROM harvest_run WHERE run_id = c.last), NOT EXISTS (SELECT 1 FROM harvest_seen s "
            "JOIN page_last p ON p.listing_address = s.listing_address AND p.last = s.last_run "
            "WHERE s.code = c.code) FROM code_last c");
        seenJoin = " LEFT JOIN temp.export_seen AS seen ON seen.code = " + k.code;
        lastSeen = select.Add("seen.last_seen");
        vanished = select.Add("CASE seen.vanished WHEN 1 THEN 'vanished' END");
    }
    const std::string sql =
        "SELECT " + select.Sql() + " FROM katalog" + x.dates.join + seenJoin + " ORDER BY " + order;

    Layout layout;
    const std::size_t codeCell = layout.Add(kCode, Kind::Code),
                      nameCell = layout.Add(kName, Kind::Name),
                      firstCostCell = layout.Add("first_cost", Kind::Price),
                      lastCostCell = layout.Add("last_cost", Kind::Price),
                      harvestsCell = layout.Add("harvests", Kind::Count),
                      previousCostCell = layout.Add("previous_cost", Kind::Price),
                      newCostCell = layout.Add("new_cost", Kind::Price),
                      lastIdCell = layout.Add("last_id", Kind::Id);
    const std::size_t pictureCell = x.pictures ? layout.Add("picture", Kind::File) : 0;
    const std::size_t harvestedCell = layout.Add("harvested", Kind::Date),
                      firstHarvestedCell = layout.Add("first_harvested", Kind::Date),
                      changedCell = layout.Add("price_changed", Kind::Date);
    const std::size_t lastSeenCell = x.dates.seen ? layout.Add("last_seen", Kind::Date) : 0,
                      vanishedCell = x.dates.seen ? layout.Add("vanished", Kind::Code) : 0;
    x.sink.Begin(layout.Columns());

    struct Group {
        OwnedCell code, name, ext, id, firstCost, lastCost, previousCost, newCost, key;
        OwnedCell firstHarvested, lastHarvested, changed, lastSeen, vanished;
        std::int64_t records = 0, rowid = 0;
        bool hasPicture = false;
    } group;
    std::optional<std::string> lastWrittenKey;
    std::vector<Cell> cells(layout.Size());

    const auto emit = [&] {
        cells[codeCell] = group.code.View();
        cells[nameCell] = group.name.View();
        cells[firstCostCell] = group.firstCost.View();
        cells[lastCostCell] = group.lastCost.View();
        cells[harvestsCell] = Cell::Int(group.records);
        cells[previousCostCell] = group.previousCost.View();
        cells[newCostCell] = group.newCost.View();
        cells[lastIdCell] = group.id.View();
        cells[harvestedCell] = group.lastHarvested.View();
        cells[firstHarvestedCell] = group.firstHarvested.View();
        cells[changedCell] = group.changed.View();
        if (x.dates.seen) {
            cells[lastSeenCell] = group.lastSeen.View();
            cells[vanishedCell] = group.vanished.View();
        }
        if (x.pictures) {
            x.pictures->Clear();
            cells[pictureCell] = Cell{};
            if (group.hasPicture) {
                const bool first = !lastWrittenKey || *lastWrittenKey != group.key.text ||
                                   group.key.kind == Cell::Kind::Null;
                cells[pictureCell] = Cell::Text(x.pictures->Write(
                    cells[codeCell], group.ext.View(), cells[lastIdCell], group.rowid, first));
                lastWrittenKey = group.key.text;
            }
        }
        x.nonFinite.Clear(cells, layout.Columns(),
                          [&] { return "the history of CODE " + PlainText(cells[codeCell]); });
        x.sink.Row(cells, x.pictures ? x.pictures->Bytes() : std::span<const unsigned char>());
    };

    Cursor rows(x.catalogue, sql);
    std::int64_t done = 0;
    OwnedCell seenCode, before; // the code of the rows so far; its price before --since
    bool seen = false, hasBefore = false;
    while (rows.Next()) {
        CheckInterrupted();
        const Cell rowCode = rows.At(code), rowCost = rows.At(cost);
        const Cell rowHarvested = rows.At(harvested);
        if (seen && !SameValue(rowCode, seenCode.View())) {
            if (group.records > 0) {
                emit();
            }
            group = Group{};
            hasBefore = false;
        }
        if (!seen || !SameValue(rowCode, seenCode.View())) {
            seenCode = OwnedCell(rowCode);
            seen = true;
        }
        if (inSince >= 0 && rows.At(inSince).integer == 0) {
            // Before the code's first record from --since on it is the price before; after it,
            // a record of unknown or earlier date is no part of the rows.
            if (group.records == 0) {
                before = OwnedCell(rowCost);
                hasBefore = true;
            }
            x.progress.Update(++done);
            continue;
        }
        if (group.records == 0) {
            group.code = OwnedCell(rowCode);
            group.firstCost = OwnedCell(rowCost);
            group.firstHarvested = OwnedCell(rowHarvested);
            if (hasBefore && !SameValue(rowCost, before.View())) {
                group.previousCost = before;
                group.newCost = OwnedCell(rowCost);
                group.changed = OwnedCell(rowHarvested);
            }
        } else if (!SameValue(rowCost, group.lastCost.View())) {
            group.previousCost = group.lastCost;
            group.newCost = OwnedCell(rowCost);
            group.changed = OwnedCell(rowHarvested);
        }
        ++group.records;
        group.id = OwnedCell(rows.At(id));
        group.name = OwnedCell(rows.At(name));
        group.lastCost = OwnedCell(rowCost);
        group.ext = OwnedCell(rows.At(ext));
        group.lastHarvested = OwnedCell(rowHarvested);
        if (x.dates.seen) {
            group.lastSeen = OwnedCell(rows.At(lastSeen));
            group.vanished = OwnedCell(rows.At(vanished));
        }
        if (x.pictures) {
            group.rowid = rows.At(rowid).integer;
            group.hasPicture = rows.At(hasPicture).integer != 0;
            group.key = OwnedCell(rows.At(nameKey));
        }
        x.progress.Update(++done);
    }
    CheckInterrupted();
    if (group.records > 0) {
        emit();
    }
    x.progress.Done(done);
}

// The catalogue the options name, or the one the lookup finds; said when it is the desktop's.
std::string CataloguePath(const Options& options) {
    const store::CatalogueLocation location =
        store::LocateCatalogue(QFile::decodeName(QByteArray::fromStdString(options.catalogue)));
    const std::string path = QFile::encodeName(location.path).toStdString();
    if (location.desktop) {
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            throw cli::Error(ExitCode::NoCatalogue,
                             "no catalogue: no katalog.mdb in the current folder, nor the "
                             "desktop catalogue " +
                                 path + " (--catalogue names another)");
        }
        std::fprintf(stderr, "katalog-export: reading the desktop catalogue %s\n", path.c_str());
    }
    return path;
}

} // namespace

// The catalogue is read-only to the export: an output of the same name would replace it.
void RefuseToReplace(const std::string& catalogue, const std::string& output) {
    std::error_code error;
    if (output != "-" && std::filesystem::equivalent(catalogue, output, error)) {
        throw cli::Error(ExitCode::Usage, "the output " + output + " is the catalogue itself");
    }
}

void Export(const Options& options) {
    const std::string path = CataloguePath(options);
    std::vector<std::string> notes;
    {
        Catalogue catalogue(path);
        RefuseToReplace(path, options.output);
        const HarvestDates dates = FindHarvestDates(catalogue);
        if (!dates.logged && !options.since.empty()) {
            notes.push_back("the catalogue keeps no harvest dates, so no record is from --since "
                            "on");
        }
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
        NonFiniteNumbers nonFinite;
        const Context context{catalogue, options,  dates,    pictures ? &*pictures : nullptr,
                              *sink,     progress, nonFinite};
        if (options.selection == Selection::History) {
            ExportHistory(context);
        } else {
            ExportRecords(context);
        }
        CheckInterrupted();
        if (options.format == Format::Xlsx) {
            // The library writes the whole workbook now: seconds for a large one, with no
            // check for a signal in between (the grace alarm ends such a wait).
            progress.Phase("writing the workbook");
        }
        sink->Finish();
        nonFinite.AddNotes(notes);
    }
    for (const std::string& note : notes) {
        std::fprintf(stderr, "katalog-export: note: %s\n", note.c_str());
    }
}

int Main(const std::vector<std::string>& arguments) {
    const InterruptHandlers interrupts;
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
    } catch (const cli::Error& error) {
        // Whatever failed after a signal failed for it (a temporary file it removed).
        if (const int stop = cli::StopSignals::Status()) {
            return stop;
        }
        // A reader that went away wants no more output, and no message either.
        if (error.Status() != int(ExitCode::OutputClosed)) {
            std::fprintf(stderr, "katalog-export: %s\n", error.what());
        }
        return error.Status();
    } catch (const std::exception& error) {
        if (const int stop = cli::StopSignals::Status()) {
            return stop;
        }
        std::fprintf(stderr, "katalog-export: %s\n", error.what());
        return int(ExitCode::Failed);
    }
    // A signal after the output got its name: it is whole, and stays.
    return cli::StopSignals::Status();
}

} // namespace katalog_export
