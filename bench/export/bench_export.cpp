// katalog-export as a whole process against its floors, measured in the same run on the same
// catalogue: the sqlite3 shell's CSV output of the same columns, and a bare loop that reads each
// picture and writes it to its own file.
//
// Sizes: 100,000 records and ten times that. (A spawned child's ru_maxrss includes the
// spawner's memory before exec, so peak memory is measured outside, with /usr/bin/time.)

#include "store/sqlite.h"
#include "temp_catalogue.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <spawn.h>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kPictureBytes = 2048; // about the size of the sample site's pictures

// One catalogue per size, made once: codes repeat (every code twice), JPEG-like pictures.
const test_support::TempCatalogue& Catalogue(int records) {
    static std::map<int, std::unique_ptr<test_support::TempCatalogue>> made;
    auto& catalogue = made[records];
    if (!catalogue) {
        catalogue = std::make_unique<test_support::TempCatalogue>();
        catalogue->Exec(
            QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO katalog (CODE, foto, ext, name_tovara, cost) "
                "SELECT printf('%06d', 100000 + i % (%1 / 2)), "
                "X'FFD8FFE0' || randomblob(%2 - 4), 'jpg', "
                "'Товар номер ' || i || ', \"кавычки\"; и разделители', i * 0.5 + 0.25 FROM n;")
                .arg(records)
                .arg(kPictureBytes));
    }
    return *catalogue;
}

std::string Scratch(const test_support::TempCatalogue& catalogue, const char* name) {
    return catalogue.Dir().toStdString() + "/" + name;
}

// Runs a program to its end with its standard output in a file; the wall seconds it took.
double RunProcess(const std::vector<std::string>& arguments, const std::string& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        waitpid(pid, &status, 0);
    }
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) {
        return -1;
    }
    return std::chrono::duration<double>(end - start).count();
}

std::vector<std::string> ShellCsv(const test_support::TempCatalogue& catalogue) {
    return {SQLITE3_SHELL, "-csv", catalogue.Path().toStdString(),
            "SELECT id, CODE, name_tovara, cost, ext FROM katalog ORDER BY id"};
}

std::vector<std::string> ExportCsv(const test_support::TempCatalogue& catalogue) {
    return {KATALOG_EXPORT,
            "--catalogue",
            catalogue.Path().toStdString(),
            "--no-bom",
            "--separator",
            ",",
            "--decimal",
            ".",
            "-o",
            "-"};
}

// The floor for pictures: read every record's bytes, write each to a file of its own, named by
// its id, through a descriptor of the folder.
double BareLoop(const std::string& path, const std::string& dir) {
    const auto start = std::chrono::steady_clock::now();
    std::filesystem::create_directories(dir);
    const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    store::sqlite::Database db;
    db.TryOpen(path.c_str(), SQLITE_OPEN_READONLY);
    const auto statement =
        store::sqlite::Statement::TryPrepare(db.Get(), "SELECT id, foto FROM katalog ORDER BY id");
    sqlite3_stmt* rawStatement = statement.Get();
    bool failed = folder < 0 || !statement;
    while (!failed && sqlite3_step(rawStatement) == SQLITE_ROW) {
        const std::string name = std::to_string(sqlite3_column_int64(rawStatement, 0)) + ".jpg";
        const void* bytes = sqlite3_column_blob(rawStatement, 1);
        const int size = sqlite3_column_bytes(rawStatement, 1);
        const int fd =
            ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        failed = fd < 0 || ::write(fd, bytes, std::size_t(size)) != size || ::close(fd) != 0;
    }
    if (folder >= 0) {
        ::close(folder);
    }
    if (failed) {
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Each iteration runs the floor and the export back to back, in alternating order, so that the
// load of a shared machine weighs on both alike; the figures are medians of the pairs.
template <typename Floor, typename Measured>
void Paired(benchmark::State& state, Floor floor, Measured measured) {
    std::vector<double> floors, measures, ratios;
    for (auto _ : state) {
        double f = 0, m = 0;
        if (floors.size() % 2 == 0) {
            f = floor();
            m = measured();
        } else {
            m = measured();
            f = floor();
        }
        if (f <= 0 || m <= 0) {
            state.SkipWithError("a run failed");
            return;
        }
        floors.push_back(f);
        measures.push_back(m);
        ratios.push_back(m / f);
        state.SetIterationTime(m);
    }
    state.counters["floor_ms"] = Median(floors) * 1000;
    state.counters["export_ms"] = Median(measures) * 1000;
    state.counters["ratio"] = Median(ratios);
}

void Csv(benchmark::State& state) {
    const auto& catalogue = Catalogue(int(state.range(0)));
    Paired(
        state, [&] { return RunProcess(ShellCsv(catalogue), Scratch(catalogue, "shell.csv")); },
        [&] { return RunProcess(ExportCsv(catalogue), Scratch(catalogue, "export.csv")); });
}

void Pictures(benchmark::State& state) {
    const auto& catalogue = Catalogue(int(state.range(0)));
    const std::string bare = Scratch(catalogue, "bare"), pics = Scratch(catalogue, "pics");
    const std::string path = catalogue.Path().toStdString();
    Paired(
        state,
        [&] {
            const double seconds = BareLoop(path, bare);
            std::filesystem::remove_all(bare);
            return seconds;
        },
        [&] {
            const double seconds = RunProcess(
                {KATALOG_EXPORT, "--catalogue", path, "--pictures", pics, "-o", "-"}, "/dev/null");
            std::filesystem::remove_all(pics);
            return seconds;
        });
}

} // namespace

BENCHMARK(Csv)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK(Pictures)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Counters: floor_ms (sqlite3 -csv, or the bare loop), export_ms, and their ratio (goal <= 1.5).
BENCHMARK_MAIN();
