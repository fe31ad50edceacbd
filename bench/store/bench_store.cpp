// Posting records with pictures through the table, with and without a run log recording each
// post, against a bare loop of prepared autocommit INSERTs on the same kind of file with the same
// journal settings.

#include "store/connection.h"
#include "store/run_log.h"
#include "store/sqlite.h"
#include "store/table.h"
#include "temp_catalogue.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <optional>
#include <sqlite3.h>

namespace {

// One batch writes 10,000 pictures of 10,240 bytes, about 102 MB. The same count sizes the
// prefill, the row checks and the records/s figures, so all of them follow a change here.
constexpr int kRecords = 10000;
constexpr int kPictureBytes = 10 * 1024;

// Wall seconds per batch of kRecords, summed over repetitions, for the ratios at the end.
struct Timing {
    double seconds = 0;
    int batches = 0;
    // Gives 0 when no batch was recorded, for instance when a filter on the command line left the
    // benchmark out; main tests for that before it divides.
    double PerBatch() const { return batches ? seconds / batches : 0; }
};
Timing g_bare;
Timing g_table;
Timing g_tableFull;
Timing g_tableLogged;

// Each byte is the low eight bits of i * 31 + seed: with seed 1 the picture starts 1, 32, 63. The
// pattern repeats every 256 bytes. The array may start uninitialized because the loop writes every
// byte.
QByteArray Picture(int seed) {
    QByteArray bytes(kPictureBytes, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = char((i * 31 + seed) & 0xFF);
    }
    return bytes;
}

// Fills the catalogue with kRecords rows in one transaction, outside the timed part.
void Prefill(const test_support::TempCatalogue& catalogue) {
    // The recursive query counts from 1 up to %1, and each number becomes the cost of one row with
    // a random picture of %2 bytes.
    catalogue.Exec(
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO katalog (CODE, foto, ext, name_tovara, cost) "
            "SELECT '100000', randomblob(%2), 'jpg', 'prefilled', i FROM n;")
            .arg(kRecords)
            .arg(kPictureBytes));
}

// state.range(0): 1 when the table already holds kRecords rows when it opens; state.range(1):
// 1 when a run log records each post.
void TablePost(benchmark::State& state) {
    const QByteArray picture = Picture(1);
    const QString code = QStringLiteral("123456");
    const QString ext = QStringLiteral("jpg");
    const QString name = QStringLiteral("product name text");
    for (auto _ : state) {
        state.PauseTiming();
        // Every iteration gets a fresh catalogue, so the row counts checked below start from a
        // known number. Declared first, it is destroyed after the connection, table and log that
        // use it.
        auto catalogue = std::make_unique<test_support::TempCatalogue>();
        if (state.range(0)) {
            Prefill(*catalogue);
        }
        store::Connection ADOConnection1(catalogue->Path());
        store::Table ADOTable1(ADOConnection1);
        ADOTable1.SetActive(true);
        // The fields are looked up once, outside the timed part, and the references are reused for
        // every record, so the loop times no lookup by name.
        store::Field& CODE = ADOTable1.FieldByName(QStringLiteral("CODE"));
        store::Field& foto = ADOTable1.FieldByName(QStringLiteral("foto"));
        store::Field& extField = ADOTable1.FieldByName(QStringLiteral("ext"));
        store::Field& nameField = ADOTable1.FieldByName(QStringLiteral("name_tovara"));
        store::Field& cost = ADOTable1.FieldByName(QStringLiteral("cost"));
        std::optional<store::RunLog> log;
        if (state.range(1)) {
            log.emplace(ADOTable1, QStringLiteral("bench_store"), QStringLiteral("http://bench/"));
        }
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i) {
            ADOTable1.Append();
            CODE.SetAsVariant(code);
            foto.LoadFromStream(picture);
            extField.SetAsVariant(ext);
            nameField.SetAsVariant(name);
            // The cost differs in every record, from 1234.5 in the first to 11233.5 in the last;
            // the other values stay the same.
            cost.SetAsVariant(1234.5 + i);
            ADOTable1.Post();
        }
        state.PauseTiming();
        // Expects 10,000 records in a catalogue that began empty and 20,000 in a prefilled one, so
        // a run that lost posts is reported as an error instead of as a fast time.
        if (ADOTable1.RecordCount() != kRecords * (state.range(0) ? 2 : 1)) {
            state.SkipWithError("records lost");
        }
        if (log) {
            log->Finish(store::RunOutcome::Completed);
            if (catalogue->Rows(QStringLiteral("SELECT count(*) FROM harvest_record"))
                    .at(0)
                    .at(0)
                    .toLongLong() != kRecords) {
                state.SkipWithError("records not logged");
            }
            // The log was built on the table, so it goes before the table is made inactive.
            log.reset();
        }
        ADOTable1.SetActive(false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// The baseline: one prepared statement, stepped once per record with no BEGIN around the loop, so
// each INSERT commits by itself.
void BareInsert(benchmark::State& state) {
    const QByteArray picture = Picture(1);
    const QByteArray code("123456");
    const QByteArray ext("jpg");
    const QByteArray name("product name text");
    for (auto _ : state) {
        state.PauseTiming();
        auto catalogue = std::make_unique<test_support::TempCatalogue>();
        store::sqlite::Database db(catalogue->Path().toStdString(), SQLITE_OPEN_READWRITE);
        sqlite3* raw = db.Get();
        sqlite3_busy_timeout(raw, 5000);
        // With synchronous=FULL in WAL mode SQLite syncs the log at every commit, and that cost
        // belongs in the baseline. Changing either setting here alone would make the ratios
        // meaningless.
        db.Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
        store::sqlite::Statement insert(raw, "INSERT INTO katalog (CODE, foto, ext, name_tovara, "
                                             "cost) VALUES (?, ?, ?, ?, ?)");
        sqlite3_stmt* insertRaw = insert.Get();
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i) {
            // SQLITE_STATIC makes SQLite keep the pointer without copying, so the byte arrays must
            // stay alive and unchanged while the statement uses them; they are declared outside
            // the loop. Parameters count from 1.
            sqlite3_bind_text(insertRaw, 1, code.constData(), int(code.size()), SQLITE_STATIC);
            sqlite3_bind_blob(insertRaw, 2, picture.constData(), int(picture.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(insertRaw, 3, ext.constData(), int(ext.size()), SQLITE_STATIC);
            sqlite3_bind_text(insertRaw, 4, name.constData(), int(name.size()), SQLITE_STATIC);
            sqlite3_bind_double(insertRaw, 5, 1234.5 + i);
            if (sqlite3_step(insertRaw) != SQLITE_DONE) {
                state.SkipWithError(sqlite3_errmsg(raw));
                break;
            }
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(insertRaw);
        }
        state.PauseTiming();
        // Lets go of the prepared statement before its database closes.
        insert = store::sqlite::Statement();
        db.Close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

// Keeps the mean wall time of each benchmark for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the library also reports aggregates such as the mean and median;
            // counting those would add the same batches again.
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) {
                continue;
            }
            Timing* timing = &g_bare;
            if (run.run_name.function_name == "TablePost") {
                // The text is the benchmark's arguments joined by a slash, so these cases must
                // match the Args registered below. "0/0" falls through to the plain table.
                timing = run.run_name.args == "1/0"   ? &g_tableFull
                         : run.run_name.args == "0/1" ? &g_tableLogged
                                                      : &g_table;
            }
            // This is the run's total in seconds, whatever display unit was chosen, so dividing by
            // the iterations gives seconds per batch.
            timing->seconds += run.real_accumulated_time;
            timing->batches += int(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

// One iteration is one whole batch, so three repetitions give a mean of three batches. Real time
// is used because waiting for the disk does not show in CPU time.
BENCHMARK(BareInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(TablePost)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1});

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double bare = g_bare.PerBatch();
    if (bare > 0 && g_table.PerBatch() > 0) {
        std::printf("%d records of %d bytes each, WAL, synchronous=FULL, means of %d runs\n",
                    kRecords, kPictureBytes, g_bare.batches);
        // For example, a bare batch of 2 s gives 5,000 records/s; a table batch of 2.5 s gives
        // 4,000 and a ratio of 1.25.
        std::printf("bare INSERT loop:                %6.0f records/s\n", kRecords / bare);
        std::printf("Table Append..Post:              %6.0f records/s  ratio %.2f (goal <= 1.50)\n",
                    kRecords / g_table.PerBatch(), g_table.PerBatch() / bare);
    }
    if (bare > 0 && g_tableLogged.PerBatch() > 0) {
        std::printf("Table Append..Post, run logged:  %6.0f records/s  ratio %.2f, %.2f of the "
                    "unlogged post\n",
                    kRecords / g_tableLogged.PerBatch(), g_tableLogged.PerBatch() / bare,
                    g_table.PerBatch() > 0 ? g_tableLogged.PerBatch() / g_table.PerBatch() : 0);
    }
    if (bare > 0 && g_tableFull.PerBatch() > 0) {
        std::printf("Table Append..Post, %d rows open: %6.0f records/s  ratio %.2f\n", kRecords,
                    kRecords / g_tableFull.PerBatch(), g_tableFull.PerBatch() / bare);
    }
    // The goal is only printed: a ratio above it does not change the exit status.
    return 0;
}
