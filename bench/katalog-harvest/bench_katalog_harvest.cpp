// katalog-harvest against the window's harvest of the same page: 2,000 and 20,000 rows with
// pictures of 3 KB from a loopback server, each into an empty catalogue. The window's harvest is
// its harvest button pressed in this process (the window made and its table open beforehand, as
// a user's would be); katalog-harvest is the program run as a child process, from its start to
// its exit, its table opened and its per-page counts made on the way. Every iteration measures
// both, one after the other, so that the machine's load weighs on them alike; the program's
// start alone (--version) is measured too. Prints the medians and the ratio (goal <= 1.10).
//
// With TMPDIR=/dev/shm the catalogues live in memory, and the figures show the programs' own cost
// rather than the disk's flushes.

#include "harvest/listing_state.h"
#include "harvest/site_base.h"
#include "harvest_state.h"
#include "product_site.h"
#include "scripted_peer.h"
#include "spawn_child.h"
#include "temp_catalogue.h"
#include "window/dialogs.h"
#include "window/form1.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSmallPage = 2000;
constexpr int kLargePage = 20000;
constexpr std::size_t kPictureBytes = 3 * 1024;

std::string ListingTarget(int rows) {
    return "/cat/index.php?cPath=" + std::to_string(rows);
}

// The two pages (the small one is the start of the large one) and their pictures.
struct Site {
    peer::ScriptedPeer peer;
    test_support::HarvestState state{test_support::LoopbackSiteBase(peer.Port()),
                                     test_support::HarvestState::WithMatcher::No};

    bench_site::Products products{peer, kLargePage, kPictureBytes};

    Site() {
        for (int rows : {kSmallPage, kLargePage}) {
            products.ServePage(peer, ListingTarget(rows), rows);
        }
    }
    QString Address(int rows) const {
        return harvest::SiteBase() + QString::fromStdString(ListingTarget(rows)).sliced(5);
    }
};

Site& TheSite() {
    static Site site;
    return site;
}

// One catalogue for both harvests, emptied after each outside the measured time.
test_support::TempCatalogue& TheCatalogue() {
    static test_support::TempCatalogue catalogue;
    return catalogue;
}

void Empty(const test_support::TempCatalogue& catalogue) {
    catalogue.Exec(u"DELETE FROM katalog; PRAGMA wal_checkpoint(TRUNCATE);"_s);
}

std::unique_ptr<window::TForm1>& TheWindow() {
    static std::unique_ptr<window::TForm1> form;
    if (!form) {
        QDir::setCurrent(TheCatalogue().Dir());
        form = std::make_unique<window::TForm1>();
        form->show();
        QCoreApplication::processEvents();
    }
    return form;
}

using Seconds = std::chrono::duration<double>;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

double HarvestThroughTheWindow(int rows) {
    window::TForm1& form = *TheWindow();
    Empty(TheCatalogue());
    form.ADOTable1.SetActive(false);
    form.ADOTable1.SetActive(true);
    form.Edit5->setText(TheSite().Address(rows));
    harvest::state::ProductCode.clear();
    QCoreApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    form.Button1->click();
    const double seconds = SecondsSince(start);
    if (TheCatalogue().Count() != rows || !window::dialogs::Shown().empty()) {
        throw std::runtime_error("the window did not store every row");
    }
    return seconds;
}

// Runs the program to its end with standard error to /dev/null; its exit status.
int RunProgram(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{KATALOG_HARVEST};
    words.insert(words.end(), arguments.begin(), arguments.end());
    test_support::SpawnActions actions;
    actions.Open(STDOUT_FILENO, "/dev/null", O_WRONLY).Open(STDERR_FILENO, "/dev/null", O_WRONLY);
    const int status = test_support::WaitForChild(test_support::SpawnChild(words, actions));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double HarvestWithTheProgram(int rows) {
    Empty(TheCatalogue());
    const std::vector<std::string> arguments{"--catalogue", TheCatalogue().Path().toStdString(),
                                             "--site-base", harvest::SiteBase().toStdString(),
                                             TheSite().Address(rows).toStdString()};
    const auto start = std::chrono::steady_clock::now();
    const int status = RunProgram(arguments);
    const double seconds = SecondsSince(start);
    if (status != 0 || TheCatalogue().Count() != rows) {
        throw std::runtime_error("katalog-harvest did not store every row");
    }
    return seconds;
}

double ProgramStart() {
    const auto start = std::chrono::steady_clock::now();
    RunProgram({"--version"});
    return SecondsSince(start);
}

using bench_site::Median;

std::map<std::string, std::vector<double>> gTimes;

std::string Key(const char* what, int rows) {
    return std::string(what) + "/" + std::to_string(rows);
}

void BM_KatalogHarvest(benchmark::State& state) {
    const int rows = int(state.range(0));
    TheSite();
    TheWindow();
    for (auto _ : state) {
        gTimes[Key("start", rows)].push_back(ProgramStart());
        gTimes[Key("window", rows)].push_back(HarvestThroughTheWindow(rows));
        const double seconds = HarvestWithTheProgram(rows);
        gTimes[Key("program", rows)].push_back(seconds);
        state.SetIterationTime(seconds);
    }
}

void Report() {
    std::printf("\nmedians (ms); floor = the window's harvest of the same page in the same run\n");
    for (int rows : {kSmallPage, kLargePage}) {
        const double window = Median(gTimes[Key("window", rows)]);
        const double program = Median(gTimes[Key("program", rows)]);
        const double start = Median(gTimes[Key("start", rows)]);
        std::printf("%6d rows: katalog-harvest %8.1f, window %8.1f, ratio %.3f (goal <= 1.10); "
                    "the program's start alone %.1f\n",
                    rows, program * 1e3, window * 1e3, window > 0 ? program / window : 0,
                    start * 1e3);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    window::dialogs::StartRecording();

    for (int rows : {kSmallPage, kLargePage}) {
        benchmark::RegisterBenchmark("BM_KatalogHarvest", BM_KatalogHarvest)
            ->Arg(rows)
            ->Iterations(rows == kSmallPage ? 7 : 3)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Report();

    TheWindow().reset();
    return 0;
}
