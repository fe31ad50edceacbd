// A catalogue that grows during one session: listing pages of 2,000 rows with 20 KB pictures,
// harvested one after another from a loopback server into one open table, as a user harvests
// one category page after another, until 20,000 and then 200,000 rows are stored. Each size runs
// in a process of its own; the figure is the growth of its peak resident memory over the memory
// it held just before the first harvest (site, page and an open, empty table), set against the
// bytes of the pictures it stored.

#include "harvest/harvest_run.h"
#include "harvest/listing_state.h"
#include "harvest/matcher.h"
#include "harvest/site_base.h"
#include "harvest_state.h"
#include "in_child.h"
#include "listing_page.h"
#include "scripted_peer.h"
#include "site/site_client.h"
#include "store/connection.h"
#include "store/table.h"
#include "temp_catalogue.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPageRows = 2000;
constexpr std::size_t kPictureBytes = 20 * 1024;
const std::string kListingTarget = "/cat/index.php?cPath=418209_463431";

// One figure of /proc/self/status, in KiB.
long StatusKiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) {
            return std::stol(line.substr(key.size() + 1));
        }
    }
    throw std::runtime_error("no " + key);
}

struct Growth {
    double seconds = 0;
    long beforeKiB = 0;
    long peakKiB = 0;
    long peerKiB = 0; // what the loopback server keeps of the requests it answered
};

Growth HarvestUpTo(int rows) {
    peer::ScriptedPeer peer;
    test_support::HarvestState state(test_support::LoopbackSiteBase(peer.Port()));
    std::mt19937 random(11);
    std::vector<listing_page::Product> products;
    for (int i = 0; i < kPageRows; ++i) {
        const QString code = QString::number(100000 + i);
        products.push_back({code, u"images/p"_s + code, u"jpg"_s, u"Товар номер "_s + code,
                            QString::number(100 + i % 900)});
        std::string picture(kPictureBytes, '\0');
        for (char& byte : picture) {
            byte = static_cast<char>(random());
        }
        peer.Route("/cat/images/p" + code.toStdString() + ".jpg",
                   peer::Reply("HTTP/1.1 200 OK", {}, picture));
    }
    peer.Route(kListingTarget,
               peer::Reply("HTTP/1.1 200 OK", {},
                           listing_page::Ansi(listing_page::Page(products)).toStdString()));

    test_support::TempCatalogue catalogue;
    store::Connection connection(catalogue.Path());
    store::Table table(connection);
    table.SetActive(true);
    site::SiteClient client;
    const QString address = harvest::SiteBase() + u"index.php?cPath=418209_463431"_s;

    Growth growth;
    growth.beforeKiB = StatusKiB("VmRSS");
    // From here the peak is this run's own.
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto start = std::chrono::steady_clock::now();
    harvest::SilentEchoes echoes;
    for (int stored = 0; stored < rows; stored += kPageRows) {
        state.Reset();
        harvest::RunHarvest(address, client, table, echoes, u'.');
    }
    growth.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    growth.peakKiB = StatusKiB("VmHWM");
    for (const std::string& request : peer.Requests()) {
        growth.peerKiB += long(request.size());
    }
    growth.peerKiB /= 1024;
    if (table.RecordCount() != rows || echoes.alerts != rows) {
        throw std::runtime_error("the harvests did not store every row");
    }
    return growth;
}

std::vector<std::pair<int, Growth>> gGrowths;

void BM_Growth(benchmark::State& state) {
    const int rows = int(state.range(0));
    for (auto _ : state) {
        // A child of its own, so that nothing of an earlier size counts.
        const Growth growth = bench_child::InChild([rows] { return HarvestUpTo(rows); }).result;
        state.SetIterationTime(growth.seconds);
        state.counters["growth_MB"] = double(growth.peakKiB - growth.beforeKiB) / 1024;
        gGrowths.emplace_back(rows, growth);
    }
}

BENCHMARK(BM_Growth)->Arg(20000)->Arg(200000)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\npages of %d rows with %zu-byte pictures, one table open throughout\n", kPageRows,
                kPictureBytes);
    for (const auto& [rows, growth] : gGrowths) {
        const double growthMB = double(growth.peakKiB - growth.beforeKiB) / 1024;
        std::printf(
            "%7d rows: %.1f s (%.0f us a row); before %.0f MB, peak %.0f MB: +%.1f MB "
            "(%.0f bytes a row; of it %.1f MB the loopback server's record of the requests; "
            "pictures stored %.0f MB)%s\n",
            rows, growth.seconds, growth.seconds * 1e6 / rows, double(growth.beforeKiB) / 1024,
            double(growth.peakKiB) / 1024, growthMB, growthMB * 1024 * 1024 / rows,
            double(growth.peerKiB) / 1024, double(rows) * kPictureBytes / (1024 * 1024),
            rows == 200000 ? "  (goal <= +100 MB)" : "");
    }
    curl_global_cleanup();
    return 0;
}
