// A harvest of a 1,000-row listing page with 1,000 pictures of about 10 KB from a loopback server
// into a fresh catalogue, against its floor: libcurl alone fetching the same 1,001 bodies over one
// connection, plus a bare loop of prepared autocommit INSERTs storing the same pictures with the
// catalogue's journal settings. Prints the three times, the ratio, and the peak memory.
// --rows=N harvests a page of N rows instead; --iterations=N measures each N times instead of 3.
// --serve only serves the site of --rows=N: it prints "serving on port P" and serves until its
// standard input ends. --site-port=P harvests (and fetches with curl) from such a site in a process
// of its own instead of from its own peer in this process, as a real site is; the products are
// made the same way, so the records and the floor's pictures are the same.

#include "harvest/harvest_run.h"
#include "harvest/site_base.h"
#include "harvest_state.h"
#include "insert_floor.h"
#include "peak_memory.h"
#include "product_site.h"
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
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// --rows=N changes it, to see how the peak memory follows the number of rows.
int kRows = 1000;
// --iterations=N changes it, for larger pages.
int gIterations = 3;
constexpr std::size_t kPictureBytes = 10 * 1024;
// --site-port=P: the site served by another process; 0, the own peer.
int gSitePort = 0;
// Path and query as the server sees them. HarvestOnce spells the same query again behind the site
// base, so the two must change together.
const std::string kListingTarget = "/cat/index.php?cPath=418209_463431";

// The page, the pictures and the server that serves them, made once for every benchmark.
// Pages and pictures are routed on the own peer even when another process serves the site, where
// the peer then waits unused: the products are made once, the same way, for either.
struct Site {
    peer::ScriptedPeer peer;
    int port = gSitePort != 0 ? gSitePort : peer.Port();
    test_support::HarvestState harvestState{test_support::LoopbackSiteBase(port)};
    bench_site::Products products{peer, kRows, kPictureBytes};
    std::vector<std::string> targets; // listing first, then every picture
    std::size_t pageBytes = products.ServePage(peer, kListingTarget, kRows);

    Site() {
        targets.push_back(kListingTarget);
        targets.insert(targets.end(), products.pictureTargets.begin(),
                       products.pictureTargets.end());
    }
};

// Built on the first call, which reads kRows. Any change to the number of rows must therefore come
// before that call, as main sees to.
Site& TheSite() {
    static Site site;
    return site;
}

using Seconds = std::chrono::duration<double>;

// Shortest time of each benchmark in seconds. Zero stands for no run yet, which is why KeepBest
// takes the first value whatever it is.
struct Best {
    double harvest = 0, curl = 0, inserts = 0;
} gBest;

void KeepBest(double& best, double seconds) {
    if (best == 0 || seconds < best) {
        best = seconds;
    }
}

// Making the catalogue, opening the table and resetting the harvest state all happen before the
// clock starts, so only RunHarvest is timed.
double HarvestOnce() {
    test_support::TempCatalogue catalogue;
    store::Connection connection(catalogue.Path());
    store::Table table(connection);
    table.SetActive(true);
    site::SiteClient client;
    harvest::SilentEchoes echoes;
    TheSite().harvestState.Reset();
    const auto start = std::chrono::steady_clock::now();
    harvest::RunHarvest(harvest::SiteBase() + u"index.php?cPath=418209_463431"_s, client, table,
                        echoes, u'.');
    const double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
    // Checked after the clock has stopped. A harvest that dropped rows would look fast, so it ends
    // the run instead of giving a figure.
    if (catalogue.Count() != kRows || echoes.alerts != kRows) {
        throw std::runtime_error("the harvest did not store every row");
    }
    return seconds;
}

void BM_Harvest(benchmark::State& state) {
    TheSite();
    for (auto _ : state) {
        const double seconds = HarvestOnce();
        state.SetIterationTime(seconds);
        KeepBest(gBest.harvest, seconds);
    }
}

// Grows the sink by the received length, filled with zero bytes, without copying the data. It must
// return the full length, since libcurl takes any other value as a write error and aborts the
// transfer.
std::size_t Discard(char*, std::size_t size, std::size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(size * count, '\0');
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

void BM_CurlFloor(benchmark::State& state) {
    Site& site = TheSite();
    const std::string base = "http://127.0.0.1:" + std::to_string(site.port);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
        std::string body;
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
        for (const std::string& target : site.targets) {
            body.clear();
            curl_easy_setopt(curl.get(), CURLOPT_URL, (base + target).c_str());
            if (curl_easy_perform(curl.get()) != CURLE_OK) {
                throw std::runtime_error("curl fetch failed");
            }
        }
        const double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        KeepBest(gBest.curl, seconds);
    }
}

void BM_InsertFloor(benchmark::State& state) {
    Site& site = TheSite();
    for (auto _ : state) {
        test_support::TempCatalogue catalogue;
        const bench_floor::Database db =
            bench_floor::OpenLikeTheStore(catalogue.Path().toStdString());
        const double seconds = bench_floor::InsertProducts(db.Get(), kRows, site.products.pictures);
        state.SetIterationTime(seconds);
        KeepBest(gBest.inserts, seconds);
    }
}

void Register() {
    using Function = void (*)(benchmark::State&);
    const std::pair<const char*, Function> benchmarks[] = {{"BM_CurlFloor", BM_CurlFloor},
                                                           {"BM_InsertFloor", BM_InsertFloor},
                                                           {"BM_Harvest", BM_Harvest}};
    for (const auto& [name, function] : benchmarks) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(gIterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    bool serve = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with("--rows=")) {
            kRows = std::stoi(std::string(arg.substr(7)));
        } else if (arg.starts_with("--iterations=")) {
            gIterations = std::stoi(std::string(arg.substr(13)));
        } else if (arg.starts_with("--site-port=")) {
            gSitePort = std::stoi(std::string(arg.substr(12)));
        } else if (arg == "--serve") {
            serve = true;
        }
    }
    if (serve) {
        std::printf("serving on port %d\n", int(TheSite().peer.Port()));
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        return 0;
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // Peak memory first, before the floors: the growth over one harvest, set against the bytes
    // of the pictures it stores.
    TheSite();
    const long before = bench_memory::OwnPeakKiB();
    HarvestOnce();
    const long after = bench_memory::OwnPeakKiB();

    Register();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double floor = gBest.curl + gBest.inserts;
    std::printf("\nharvest of %d rows: %.1f ms (best)\n", kRows, gBest.harvest * 1e3);
    std::printf("floor: curl %.1f ms + inserts %.1f ms = %.1f ms\n", gBest.curl * 1e3,
                gBest.inserts * 1e3, floor * 1e3);
    std::printf("ratio harvest / floor: %.2f (goal <= 1.30)\n", gBest.harvest / floor);
    std::printf("peak memory: %ld KiB before the first harvest, %ld KiB after it: +%ld KiB "
                "(pictures %zu KiB, page %zu KiB)\n",
                before, after, after - before, kRows * kPictureBytes / 1024,
                TheSite().pageBytes / 1024);
    curl_global_cleanup();
    return 0;
}
