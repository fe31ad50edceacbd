// Opening a big catalogue: the table alone, and the whole window up to its first drawing,
// against a floor of a bare SELECT of the same columns without the pictures on a fresh
// connection. Each run is a child process of its own, so that its time and its peak memory are
// its own: 100,000 rows with 13 KB pictures and 1,000,000 rows with 1 KB pictures, and with
// --ten-times also 1,000,000 rows with 13 KB pictures (a 13 GB file).

#include "in_child.h"
#include "store/connection.h"
#include "store/sqlite.h"
#include "store/table.h"
#include "window/form1.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Seconds = std::chrono::duration<double>;

using store::sqlite::Database;
using store::sqlite::Statement;

// A catalogue of the given size in a folder of its own, made once per size for the whole run.
class BigCatalogue {
public:
    BigCatalogue(long rows, long pictureBytes) {
        if (!dir_.isValid()) {
            throw std::runtime_error("no temporary directory");
        }
        const Database db(Path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        const std::string sql =
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
            "CREATE TABLE katalog (id INTEGER PRIMARY KEY AUTOINCREMENT, CODE TEXT, foto BLOB, "
            "ext TEXT, name_tovara TEXT, cost REAL);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(rows) +
            ") INSERT INTO katalog (CODE, foto, ext, name_tovara, cost) SELECT "
            "printf('%06d', 100000 + i % 900000), randomblob(" +
            std::to_string(pictureBytes) +
            "), CASE WHEN i % 4 = 3 THEN 'gif' ELSE 'jpg' END, 'Товар номер ' || i, "
            "100 + i % 900 FROM n;";
        db.Exec(sql.c_str());
    }
    std::string Dir() const { return dir_.path().toStdString(); }
    std::string Path() const { return Dir() + "/katalog.mdb"; }

private:
    QTemporaryDir dir_;
};

// Only one big file on the disk at a time.
BigCatalogue& CatalogueOf(long rows, long pictureBytes) {
    static std::pair<long, long> size;
    static std::unique_ptr<BigCatalogue> made;
    if (!made || size != std::pair{rows, pictureBytes}) {
        made.reset();
        made = std::make_unique<BigCatalogue>(rows, pictureBytes);
        size = {rows, pictureBytes};
    }
    return *made;
}

// The floor: every value of every row but the picture, read as the engine holds it.
double BareSelect(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const Database db(path, SQLITE_OPEN_READWRITE);
    const Statement select(db.Get(), "SELECT rowid, id, CODE, ext, name_tovara, cost FROM katalog");
    sqlite3_stmt* raw = select.Get();
    std::size_t bytes = 0;
    double sum = 0;
    long rows = 0;
    while (sqlite3_step(raw) == SQLITE_ROW) {
        for (int column = 0; column < 6; ++column) {
            switch (sqlite3_column_type(raw, column)) {
            case SQLITE_TEXT:
                benchmark::DoNotOptimize(sqlite3_column_text(raw, column));
                bytes += std::size_t(sqlite3_column_bytes(raw, column));
                break;
            case SQLITE_INTEGER:
                sum += double(sqlite3_column_int64(raw, column));
                break;
            case SQLITE_FLOAT:
                sum += sqlite3_column_double(raw, column);
                break;
            }
        }
        ++rows;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bytes);
    if (rows == 0) {
        throw std::runtime_error("no rows");
    }
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

double TableOpen(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    store::Connection connection(QString::fromStdString(path));
    store::Table table(connection);
    table.SetActive(true);
    const double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
    if (table.RecordCount() == 0) {
        throw std::runtime_error("no rows");
    }
    return seconds;
}

// From making the window (which opens the connection and the table) to its first drawing.
double WindowShown(const std::string& dir) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_open";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QDir::setCurrent(QString::fromStdString(dir));
    const auto start = std::chrono::steady_clock::now();
    window::TForm1 form;
    form.FormCreate();
    form.show();
    QApplication::processEvents();
    const QPixmap drawn = form.grab();
    const double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
    if (drawn.isNull() || form.ADOTable1.RecordCount() == 0) {
        throw std::runtime_error("the window shows no catalogue");
    }
    form.FormClose();
    return seconds;
}

enum class Kind { Floor, Table, Window };
const char* const kKindNames[] = {"BareSelect", "TableOpen", "WindowShown"};

// Every run's figures, for the summary against the floor.
struct Runs {
    std::vector<double> seconds;
    long peakKiB = 0;
};
std::map<std::tuple<long, long, int>, Runs> gRuns;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void Open(benchmark::State& state, Kind kind) {
    const long rows = long(state.range(0));
    const long pictureBytes = long(state.range(1));
    BigCatalogue& catalogue = CatalogueOf(rows, pictureBytes);
    const std::string path = catalogue.Path();
    const std::string dir = catalogue.Dir();
    Runs& runs = gRuns[{rows, pictureBytes, int(kind)}];
    for (auto _ : state) {
        const auto measured = bench_child::InChild([&] {
            switch (kind) {
            case Kind::Floor:
                return BareSelect(path);
            case Kind::Table:
                return TableOpen(path);
            case Kind::Window:
                break;
            }
            return WindowShown(dir);
        });
        state.SetIterationTime(measured.result);
        runs.seconds.push_back(measured.result);
        runs.peakKiB = std::max(runs.peakKiB, measured.peakKiB);
        state.counters["peak_MB"] = double(measured.peakKiB) / 1024;
    }
}

// The floor and the figures of one size run one after the other, on one file.
void Register(long rows, long pictureBytes) {
    for (int kind = 0; kind < 3; ++kind) {
        benchmark::RegisterBenchmark(kKindNames[kind],
                                     [kind](benchmark::State& state) { Open(state, Kind(kind)); })
            ->Args({rows, pictureBytes})
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(5)
            ->Unit(benchmark::kMillisecond);
    }
}

struct Goal {
    long rows, pictureBytes;
    double seconds, peakMB;
};

void Summary(const std::vector<Goal>& goals) {
    std::printf("\nmedians of 5 runs, each in a process of its own; peak = the highest of them\n");
    for (const Goal& goal : goals) {
        const Runs& floor = gRuns[{goal.rows, goal.pictureBytes, int(Kind::Floor)}];
        const double floorSeconds = Median(floor.seconds);
        std::printf("%ld rows, %ld-byte pictures: floor (bare SELECT without pictures) %.3f s, "
                    "peak %.0f MB\n",
                    goal.rows, goal.pictureBytes, floorSeconds, double(floor.peakKiB) / 1024);
        for (Kind kind : {Kind::Table, Kind::Window}) {
            const Runs& runs = gRuns[{goal.rows, goal.pictureBytes, int(kind)}];
            const double seconds = Median(runs.seconds);
            std::printf("  %-12s %.3f s  ratio %.2f  peak %.0f MB", kKindNames[int(kind)], seconds,
                        floorSeconds > 0 ? seconds / floorSeconds : 0, double(runs.peakKiB) / 1024);
            if (kind == Kind::Window && goal.seconds > 0) {
                std::printf("  (goal <= %.1f s, <= %.0f MB)", goal.seconds, goal.peakMB);
            }
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Goal> goals = {{100000, 13 * 1024, 1.0, 200}, {1000000, 1024, 3.0, 500}};
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--ten-times") {
            goals.push_back({1000000, 13 * 1024, 0, 0});
        } else {
            args.push_back(argv[i]);
        }
    }
    for (const Goal& goal : goals) {
        Register(goal.rows, goal.pictureBytes);
    }
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Summary(goals);
    return 0;
}
