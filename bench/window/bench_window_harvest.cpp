// A harvest through the real window (its harvest button, its boxes, its grid): 2,000 and 20,000
// rows with pictures of 3 KB from a loopback server, into an empty catalogue and into one that
// already holds 100,000 rows. Each against its floor in the same run: libcurl alone fetching the
// same bodies over one connection, plus a bare loop of prepared autocommit INSERTs storing the
// same rows into the same catalogue with the catalogue's journal settings; and the same harvest
// without a window, to tell the window's share. Prints the medians, the ratios, and the time per
// row at 20,000 rows against that at 2,000.
//
// The platform is offscreen unless QT_QPA_PLATFORM says otherwise (xcb under Xvfb, to count the
// bell requests and repaints going to a display server).
// --catalogue-rows=N and --catalogue-picture-bytes=N change the filled catalogue.

#include "harvest/harvest_run.h"
#include "harvest/listing_state.h"
#include "harvest/site_base.h"
#include "harvest_state.h"
#include "insert_floor.h"
#include "listing_page.h"
#include "scripted_peer.h"
#include "site/site_client.h"
#include "store/connection.h"
#include "store/table.h"
#include "temp_catalogue.h"
#include "window/error_box.h"
#include "window/form1.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSmallPage = 2000;
constexpr int kLargePage = 20000;
constexpr std::size_t kPictureBytes = 3 * 1024;
int gCatalogueRows = 100000;
std::size_t gCataloguePictureBytes = 13 * 1024;

std::string ListingTarget(int rows) {
    return "/cat/index.php?cPath=" + std::to_string(rows);
}

std::string RandomBytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// The two pages (the small one is the start of the large one), their pictures, and the server.
struct Site {
    peer::ScriptedPeer peer;
    // A Matcher for the harvest without a window; the window makes its own.
    test_support::HarvestState state{test_support::LoopbackSiteBase(peer.Port())};
    std::vector<std::string> pictureTargets;
    std::vector<std::string> pictures;

    Site() {
        std::mt19937 random(7);
        std::vector<listing_page::Product> products;
        for (int i = 0; i < kLargePage; ++i) {
            const QString code = QString::number(100000 + i);
            const bool gif = i % 4 == 3;
            products.push_back({code, u"images/p"_s + code, gif ? u"gif"_s : u"jpg"_s,
                                u"Товар номер "_s + code, QString::number(100 + i % 900)});
            const std::string target =
                "/cat/images/p" + code.toStdString() + (gif ? ".gif" : ".jpg");
            pictures.push_back(RandomBytes(random, kPictureBytes));
            peer.Route(target, peer::Reply("HTTP/1.1 200 OK", {}, pictures.back()));
            pictureTargets.push_back(target);
        }
        for (int rows : {kSmallPage, kLargePage}) {
            const std::vector<listing_page::Product> page(products.begin(),
                                                          products.begin() + rows);
            peer.Route(ListingTarget(rows),
                       peer::Reply("HTTP/1.1 200 OK", {},
                                   listing_page::Ansi(listing_page::Page(page)).toStdString()));
        }
    }
};

Site& TheSite() {
    static Site site;
    return site;
}

using bench_floor::Check;
using bench_floor::Prepare;
using Db = bench_floor::Database;
using Statement = bench_floor::Statement;

Db OpenLikeTheStore(const QString& path) {
    return bench_floor::OpenLikeTheStore(path.toStdString());
}

// An empty catalogue or a filled one; after each measured harvest or floor it is brought back to
// its first rows, outside the measured time.
class Catalogue {
public:
    explicit Catalogue(int rows) : rows_(rows) {
        if (rows == 0) {
            return;
        }
        Db db = OpenLikeTheStore(files_.Path());
        Check(sqlite3_exec(db.Get(), "BEGIN", nullptr, nullptr, nullptr), db.Get());
        Statement insert = Prepare(db.Get(), "INSERT INTO katalog (CODE, foto, ext, name_tovara, "
                                             "cost) VALUES (?, ?, 'jpg', ?, ?)");
        std::mt19937 random(11);
        const std::string picture = RandomBytes(random, gCataloguePictureBytes);
        for (int i = 0; i < rows; ++i) {
            const std::string code = std::to_string(500000 + i);
            const std::string name = "Старый товар " + code;
            sqlite3_bind_text(insert.Get(), 1, code.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(insert.Get(), 2, picture.data(), int(picture.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert.Get(), 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert.Get(), 4, 100 + i % 900);
            Check(sqlite3_step(insert.Get()), db.Get());
            sqlite3_reset(insert.Get());
        }
        Check(sqlite3_exec(db.Get(), "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr,
                           nullptr),
              db.Get());
        lastRowid_ = sqlite3_last_insert_rowid(db.Get());
    }

    QString Dir() const { return files_.Dir(); }
    QString Path() const { return files_.Path(); }
    int Rows() const { return rows_; }
    qint64 Count() const { return files_.Count(); }

    void KeepOnlyTheFirstRows() const {
        Db db = OpenLikeTheStore(files_.Path());
        const std::string sql = "DELETE FROM katalog WHERE rowid > " + std::to_string(lastRowid_) +
                                "; PRAGMA wal_checkpoint(TRUNCATE);";
        Check(sqlite3_exec(db.Get(), sql.c_str(), nullptr, nullptr, nullptr), db.Get());
    }

private:
    test_support::TempCatalogue files_;
    int rows_;
    sqlite3_int64 lastRowid_ = 0;
};

Catalogue& TheCatalogue(int rows) {
    static std::map<int, std::unique_ptr<Catalogue>> catalogues;
    std::unique_ptr<Catalogue>& catalogue = catalogues[rows];
    if (!catalogue) {
        catalogue = std::make_unique<Catalogue>(rows);
    }
    return *catalogue;
}

// The windows, one per catalogue (its table reopened for each harvest); gone before the
// application object.
std::map<const Catalogue*, std::unique_ptr<window::TForm1>>& Windows() {
    static std::map<const Catalogue*, std::unique_ptr<window::TForm1>> windows;
    return windows;
}

window::TForm1& TheWindow(const Catalogue& catalogue) {
    std::unique_ptr<window::TForm1>& form = Windows()[&catalogue];
    if (!form) {
        QDir::setCurrent(catalogue.Dir());
        form = std::make_unique<window::TForm1>();
        form->show();
        QCoreApplication::processEvents();
    }
    return *form;
}

using Seconds = std::chrono::duration<double>;

// Seconds of every measured iteration, by benchmark name.
std::map<std::string, std::vector<double>> gTimes;

double Median(std::vector<double> times) {
    if (times.empty()) {
        return 0;
    }
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

std::string Key(const char* what, int rows, int catalogueRows) {
    return std::string(what) + "/" + std::to_string(rows) + "/" + std::to_string(catalogueRows);
}

QString ListingAddress(int rows) {
    return harvest::SiteBase() + QString::fromStdString(ListingTarget(rows)).sliced(5);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

double HarvestThroughTheWindow(int rows, const Catalogue& catalogue) {
    window::TForm1& form = TheWindow(catalogue);
    catalogue.KeepOnlyTheFirstRows();
    QDir::setCurrent(catalogue.Dir());
    form.ADOTable1.SetActive(false);
    form.ADOTable1.SetActive(true);
    form.Edit5->setText(ListingAddress(rows));
    harvest::state::ProductCode.clear();
    QCoreApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    form.Button1->click();
    const double seconds = SecondsSince(start);
    if (catalogue.Count() != catalogue.Rows() + rows || !window::dialogs::Shown().empty()) {
        throw std::runtime_error("the harvest did not store every row");
    }
    return seconds;
}

// The same harvest without a window, for telling the window's share from the run's own.
double HarvestWithoutWindow(int rows, const Catalogue& catalogue) {
    catalogue.KeepOnlyTheFirstRows();
    store::Connection connection(catalogue.Path());
    store::Table table(connection);
    table.SetActive(true);
    site::SiteClient client;
    harvest::SilentEchoes echoes;
    harvest::state::ProductCode.clear();

    const auto start = std::chrono::steady_clock::now();
    harvest::RunHarvest(ListingAddress(rows), client, table, echoes, u'.');
    const double seconds = SecondsSince(start);
    if (echoes.alerts != rows) {
        throw std::runtime_error("the harvest did not store every row");
    }
    return seconds;
}

std::size_t Discard(char*, std::size_t size, std::size_t count, void* sink) {
    *static_cast<std::size_t*>(sink) += size * count;
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

double CurlFloor(int rows) {
    const Site& site = TheSite();
    const std::string base = "http://127.0.0.1:" + std::to_string(site.peer.Port());
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    std::size_t received = 0;
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    const auto fetch = [&](const std::string& target) {
        curl_easy_setopt(curl.get(), CURLOPT_URL, (base + target).c_str());
        if (curl_easy_perform(curl.get()) != CURLE_OK) {
            throw std::runtime_error("curl fetch failed");
        }
    };
    fetch(ListingTarget(rows));
    for (int i = 0; i < rows; ++i) {
        fetch(site.pictureTargets[std::size_t(i)]);
    }
    return SecondsSince(start);
}

double InsertFloor(int rows, const Catalogue& catalogue) {
    const Site& site = TheSite();
    catalogue.KeepOnlyTheFirstRows();
    Db db = OpenLikeTheStore(catalogue.Path());
    return bench_floor::InsertProducts(db.Get(), rows, site.pictures);
}

// Every iteration measures the floors, the harvest without a window and the harvest through the
// window one after the other, so that the machine's load (the disk's flushes above all) weighs
// on them alike. The benchmark's own time is the window's.
void BM_WindowHarvest(benchmark::State& state) {
    const int rows = int(state.range(0));
    const Catalogue& catalogue = TheCatalogue(state.range(1) ? gCatalogueRows : 0);
    TheWindow(catalogue); // its creation makes the Matcher that both harvests use
    for (auto _ : state) {
        gTimes[Key("curl", rows, catalogue.Rows())].push_back(CurlFloor(rows));
        gTimes[Key("inserts", rows, catalogue.Rows())].push_back(InsertFloor(rows, catalogue));
        gTimes[Key("core", rows, catalogue.Rows())].push_back(
            HarvestWithoutWindow(rows, catalogue));
        const double seconds = HarvestThroughTheWindow(rows, catalogue);
        gTimes[Key("harvest", rows, catalogue.Rows())].push_back(seconds);
        state.SetIterationTime(seconds);
    }
}

void Register() {
    for (int filled : {0, 1}) {
        for (int rows : {kSmallPage, kLargePage}) {
            benchmark::RegisterBenchmark("BM_WindowHarvest", BM_WindowHarvest)
                ->Args({rows, filled})
                ->Iterations(rows == kSmallPage ? 7 : 3)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

void Report() {
    std::printf("\nmedians (ms); floor = curl + inserts into the same catalogue\n");
    for (int catalogueRows : {0, gCatalogueRows}) {
        std::map<int, double> perRow, perFloorRow, perCoreRow;
        for (int rows : {kSmallPage, kLargePage}) {
            const double harvest = Median(gTimes[Key("harvest", rows, catalogueRows)]);
            const double curl = Median(gTimes[Key("curl", rows, catalogueRows)]);
            const double inserts = Median(gTimes[Key("inserts", rows, catalogueRows)]);
            const double floor = curl + inserts;
            const double core = Median(gTimes[Key("core", rows, catalogueRows)]);
            perRow[rows] = harvest / rows;
            perFloorRow[rows] = floor / rows;
            perCoreRow[rows] = core / rows;
            std::printf("%6d rows into %6d: window harvest %8.1f, floor %8.1f (curl %7.1f + "
                        "inserts %7.1f), ratio %.2f (goal <= 1.30), %.1f us per row; without "
                        "the window %8.1f, ratio %.2f\n",
                        rows, catalogueRows, harvest * 1e3, floor * 1e3, curl * 1e3, inserts * 1e3,
                        floor > 0 ? harvest / floor : 0, harvest / rows * 1e6, core * 1e3,
                        floor > 0 ? core / floor : 0);
        }
        // The disk's flushes make the floor's own time per row vary from run to run: the window's
        // growth shows best against the floor's, and against the harvest without a window.
        const auto growth = [](std::map<int, double>& perRowOf) {
            return perRowOf[kLargePage] / perRowOf[kSmallPage];
        };
        std::printf("%6s      into %6d: time per row at %d / at %d: %.2f (goal 0.90 to 1.10); the "
                    "floor's %.2f, the window's against the floor's %.2f, the harvest without "
                    "the window %.2f\n",
                    "", catalogueRows, kLargePage, kSmallPage, growth(perRow), growth(perFloorRow),
                    growth(perRow) / growth(perFloorRow), growth(perCoreRow));
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with("--catalogue-rows=")) {
            gCatalogueRows = std::stoi(std::string(arg.substr(17)));
        } else if (arg.starts_with("--catalogue-picture-bytes=")) {
            gCataloguePictureBytes = std::stoul(std::string(arg.substr(26)));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = int(rest.size());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    window::dialogs::StartRecording();

    Register();
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Report();

    Windows().clear();
    curl_global_cleanup();
    return 0;
}
