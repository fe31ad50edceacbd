// A year of daily katalog-harvest runs of one page, stored with --store all and with --store
// changes into two catalogues in the same run: a 2,000-row page with 10 KB pictures, where each
// day 1% of the prices change and 0.5% of the products go and as many new ones come. Each day
// both runs go one after the other, as child processes against the same loopback site, so the
// machine's load weighs on them alike.
//
// Prints, against floors from the same run:
//   - the changes catalogue's size against one run's size (the all catalogue after day 1) plus
//     the records changes stored after day 1 at the size of a day-1 record (goal <= 1.10);
//   - the median time of a changes run against the median time of an all run (goal <= 1.10).
// BENCH_DAYS shortens the year (default 365); TMPDIR=/dev/shm keeps the catalogues in memory;
// BENCH_KATALOG_HARVEST names another copy of the program to run.

#include "harvest_state.h"
#include "product_site.h"
#include "scripted_peer.h"
#include "spawn_child.h"
#include "temp_catalogue.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

constexpr int kRows = 2000;
constexpr std::size_t kPictureBytes = 10 * 1024;
constexpr int kPriceChanges = kRows / 100; // 1% a day
constexpr int kComings = kRows / 200;      // 0.5% go, as many come
const char* const kTarget = "/cat/index.php?cPath=1";

int Days() {
    const char* days = std::getenv("BENCH_DAYS");
    const int value = days ? std::atoi(days) : 365;
    return value > 0 ? value : 365;
}

qint64 CatalogueBytes(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

struct Figures {
    qint64 dayOneAll = 0; // one run's size
    qint64 allBytes = 0;
    qint64 changesBytes = 0;
    qint64 recordsAfterDayOne = 0; // records changes stored after day 1
    std::vector<double> allMs, changesMs;
} figures;

class Year {
public:
    Year() : products_(peer_, kRows + kComings * (Days() + 1), kPictureBytes) {
        for (int i = 0; i < kRows; ++i) {
            active_.push_back(i);
        }
        next_ = kRows;
        QDir().mkpath(config_.path());
    }

    void Run() {
        const std::string all = catalogues_.Path().toStdString();
        const std::string changes = changesCatalogue_.Path().toStdString();
        std::mt19937 random(11);
        for (int day = 1; day <= Days(); ++day) {
            if (day > 1) {
                Change(random);
            }
            Serve();
            figures.allMs.push_back(Harvest(all, false));
            figures.changesMs.push_back(Harvest(changes, true));
            if (day == 1) {
                figures.dayOneAll = CatalogueBytes(catalogues_.Path());
                dayOneRecords_ = changesCatalogue_.Count();
            }
        }
        figures.allBytes = CatalogueBytes(catalogues_.Path());
        figures.changesBytes = CatalogueBytes(changesCatalogue_.Path());
        figures.recordsAfterDayOne = changesCatalogue_.Count() - dayOneRecords_;
    }

private:
    void Change(std::mt19937& random) {
        for (int i = 0; i < kPriceChanges; ++i) {
            auto& product = products_.products[std::size_t(active_[random() % active_.size()])];
            product.price = QString::number(product.price.toInt() + 1 + int(random() % 50));
        }
        for (int i = 0; i < kComings; ++i) {
            active_.erase(active_.begin() + std::ptrdiff_t(random() % active_.size()));
            active_.push_back(next_++);
        }
    }

    void Serve() {
        std::vector<listing_page::Product> page;
        for (const int index : active_) {
            page.push_back(products_.products[std::size_t(index)]);
        }
        peer_.Route(kTarget,
                    peer::Reply("HTTP/1.1 200 OK", {},
                                listing_page::Ansi(listing_page::Page(page)).toStdString()));
    }

    double Harvest(const std::string& catalogue, bool changes) {
        // BENCH_KATALOG_HARVEST: a copy of the program, for a long run beside a rebuild.
        const char* program = std::getenv("BENCH_KATALOG_HARVEST");
        std::vector<std::string> words{program ? program : KATALOG_HARVEST,
                                       "--quiet",
                                       "--catalogue",
                                       catalogue,
                                       "--site-base",
                                       base_};
        if (changes) {
            words.insert(words.end(), {"--store", "changes"});
        }
        words.push_back(base_ + "index.php?cPath=1");
        test_support::SpawnActions actions;
        actions.Open(1, "/dev/null", O_WRONLY);
        const auto start = std::chrono::steady_clock::now();
        const int status = test_support::WaitForChild(test_support::SpawnChild(
            words, actions, {"XDG_CONFIG_HOME=" + config_.path().toStdString()}));
        const auto end = std::chrono::steady_clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("katalog-harvest failed");
        }
        return std::chrono::duration<double, std::milli>(end - start).count();
    }

    peer::ScriptedPeer peer_;
    std::string base_ = test_support::LoopbackSiteBase(peer_.Port()).toStdString();
    bench_site::Products products_;
    std::vector<int> active_;
    int next_ = 0;
    qint64 dayOneRecords_ = 0;
    QTemporaryDir config_;
    test_support::TempCatalogue catalogues_;
    test_support::TempCatalogue changesCatalogue_;
};

void BM_Year(benchmark::State& state) {
    for (auto _ : state) {
        Year year;
        year.Run();
    }
}
BENCHMARK(BM_Year)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (figures.dayOneAll == 0) {
        return 0;
    }
    const double perRecord = double(figures.dayOneAll) / kRows;
    const double floor = double(figures.dayOneAll) + double(figures.recordsAfterDayOne) * perRecord;
    std::printf("\n%d days of a %d-row page, %zu KB pictures, %d price changes and %d products "
                "going and coming a day\n",
                Days(), kRows, kPictureBytes / 1024, kPriceChanges, kComings);
    std::printf("size: all %.1f MB; changes %.1f MB; floor (one run %.1f MB + %lld changed "
                "records at %.1f KB) %.1f MB; ratio %.3f (goal <= 1.10)\n",
                double(figures.allBytes) / 1e6, double(figures.changesBytes) / 1e6,
                double(figures.dayOneAll) / 1e6, static_cast<long long>(figures.recordsAfterDayOne),
                perRecord / 1024, floor / 1e6, double(figures.changesBytes) / floor);
    const double allMs = bench_site::Median(figures.allMs);
    const double changesMs = bench_site::Median(figures.changesMs);
    std::printf("per run (median ms): all %.1f, changes %.1f; ratio %.3f (goal <= 1.10)\n", allMs,
                changesMs, changesMs / allMs);
    return 0;
}
