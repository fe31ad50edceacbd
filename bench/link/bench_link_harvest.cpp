// The harvest through the real window (its harvest button, its boxes, its grid) from a site one
// round trip away: a loopback peer that answers every request no earlier than one round trip after
// it arrived, in order, a new connection's first answer one round trip later still. Pages of 500
// and 2,000 rows (and 5,000 with --long) with pictures of 3 KB at round trips of 40 and 150 ms,
// and of 2,000 and 20,000 rows at round trip 0. Each against its floor in the same run, every
// iteration measuring the floor and then the harvest, into the same empty catalogue:
//  - over a link: libcurl fetching the same page and then the same pictures over 6 connections at
//    once, as a browser would, plus a bare loop of prepared autocommit INSERTs storing the same
//    records (the window harvest's goal: at most 0.8 times that);
//  - at round trip 0: libcurl fetching them one after another over one connection, plus the same
//    inserts (goal: at most 0.8 times that: the harvest stores each row while it fetches the
//    next, so fetching need not add to storing).
// Every harvest starts with a fresh window, so its one connection pays the handshake as the
// floors' connections do. Prints the medians, the ratios (of the medians, and the median of each
// iteration's harvest against its own floor), the time per row at each size against
// the smallest, the connections and requests each harvest used, and the peak memory of a child
// process that harvests 2,000 and 20,000 rows at round trip 0 against one that only opens the
// window. Exits with status 1 when a ratio is over its goal.
//
// --long adds 5,000 rows at 40 ms; --link-rows=N,M,... gives the 40 ms cases' page sizes instead
// of 500 and 2,000 (each at most 20,000); --picture-kb=N serves pictures of N KB instead of 3;
// --iterations=N sets every benchmark's iterations;
// --answers-per-connection=K makes the peer close each connection after its K-th answer in every
// benchmark (the benchmark named "closing" always closes after 100, as Apache does by default).
// --no-peak leaves the peak memory children out. --on-display runs the window on the X display
// that DISPLAY names (an Xvfb server, say) instead of Qt's offscreen platform, so that every
// repaint goes to a real display server; QT_QPA_PLATFORM, when set, chooses the platform itself.
// The report names the platform the window ran on.
//
// --today adds, in every iteration, the same harvest without the window through a site client
// that sends one request at a time (as before requests went ahead) and through one with its own
// number ahead, so that the window's share and what going ahead saves show apart; and two more
// peak memory children that harvest 20,000 rows so, one at a time and ahead. Slow over a link:
// one round trip a picture.

#include "curl_floor.h"
#include "harvest/harvest_run.h"
#include "harvest/listing_state.h"
#include "harvest/matcher.h"
#include "harvest_state.h"
#include "insert_floor.h"
#include "latency_peer.h"
#include "link_site.h"
#include "peak_memory.h"
#include "site/site_client.h"
#include "store/connection.h"
#include "store/table.h"
#include "temp_catalogue.h"
#include "window/dialogs.h"
#include "window/form1.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kProducts = 20000;
constexpr int kBrowserConnections = 6;
constexpr int kApacheAnswersPerConnection = 100;
constexpr double kLinkGoal = 0.8;
constexpr double kLoopbackGoal = 0.8;

struct Case {
    int roundTripMs;
    int rows;
    int answersPerConnection; // 0: the peer keeps every connection open
    int iterations;

    std::string Name() const {
        return std::to_string(roundTripMs) + " ms, " + std::to_string(rows) + " rows" +
               (answersPerConnection ? ", closing after " + std::to_string(answersPerConnection)
                                     : std::string());
    }
};

int gIterations = 0; // 0: each case's own
int gAnswersPerConnection = 0;
bool gLong = false;
std::vector<int> gLinkRows{500, 2000}; // the 40 ms cases' pages
bool gPeak = true;
bool gToday = false;
bool gOnDisplay = false;

using Seconds = std::chrono::duration<double>;

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The pictures' size: 3 KB, or --picture-kb=N.
std::size_t gPictureBytes = bench_link::kPictureBytes;

// The pages every case and peak memory child asks for.
std::vector<int> PageRows();

struct Rig {
    bench_link::LinkSite site{kProducts, PageRows(), gPictureBytes};
    bench_link::LatencyPeer peer{site.Answers()};
    test_support::HarvestState state{test_support::LoopbackSiteBase(peer.Port()),
                                     test_support::HarvestState::WithMatcher::No};
    test_support::TempCatalogue catalogue;

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(peer.Port()); }

    std::vector<std::string> Pictures(int rows) const {
        const auto& all = site.PictureTargets();
        return {all.begin(), all.begin() + rows};
    }

    void EmptyCatalogue() const {
        catalogue.Exec(QStringLiteral("DELETE FROM katalog; PRAGMA wal_checkpoint(TRUNCATE);"));
    }
};

Rig& TheRig() {
    static Rig rig;
    return rig;
}

// What one case measured, iteration by iteration.
struct Figures {
    std::vector<double> harvest, curl, inserts;
    std::vector<double> direct, today; // without the window: ahead, and one at a time (--today)
    std::vector<double> connections, requests, inFlight;
};
std::map<std::string, Figures> gFigures;
std::vector<Case> gCases;

double InsertFloor(int rows) {
    Rig& rig = TheRig();
    rig.EmptyCatalogue();
    const bench_floor::Database db =
        bench_floor::OpenLikeTheStore(rig.catalogue.Path().toStdString());
    return bench_floor::InsertProducts(db.Get(), rows, rig.site.Pictures());
}

QString ListingAddress(int rows) {
    return QString::fromStdString(TheRig().Base() + bench_link::LinkSite::ListingTarget(rows));
}

// One harvest through a fresh window, from its button press until the run returns.
double HarvestThroughTheWindow(int rows) {
    Rig& rig = TheRig();
    rig.EmptyCatalogue();
    rig.state.Reset();
    QDir::setCurrent(rig.catalogue.Dir());
    auto form = std::make_unique<window::TForm1>();
    form->show();
    form->Edit5->setText(ListingAddress(rows));
    QCoreApplication::processEvents();

    const auto start = std::chrono::steady_clock::now();
    form->Button1->click();
    const double seconds = SecondsSince(start);
    if (rig.catalogue.Count() != rows || !window::dialogs::Shown().empty()) {
        throw std::runtime_error("the harvest did not store every row");
    }
    form.reset();
    QCoreApplication::processEvents();
    return seconds;
}

// One harvest without the window, through a fresh site client with at most `ahead` requests in
// flight (0: the client's own number), from the run's start until it returns.
double HarvestWithoutTheWindow(int rows, std::size_t ahead) {
    Rig& rig = TheRig();
    rig.EmptyCatalogue();
    rig.state.Reset();
    site::Limits limits;
    if (ahead > 0) {
        limits.ahead = ahead;
    }
    site::SiteClient client(limits);
    harvest::SilentEchoes echoes;
    // The rules need the Matcher a window makes; one made here goes when the harvest does.
    struct OwnMatcher {
        bool made = !harvest::state::Matcher;
        OwnMatcher() {
            if (made) {
                harvest::state::Matcher = std::make_unique<harvest::Matcher>();
            }
        }
        ~OwnMatcher() {
            if (made) {
                harvest::state::Matcher.reset();
            }
        }
        OwnMatcher(const OwnMatcher&) = delete;
        OwnMatcher& operator=(const OwnMatcher&) = delete;
    } matcher;
    double seconds = 0;
    {
        store::Connection connection(rig.catalogue.Path());
        store::Table table(connection);
        table.SetActive(true);
        const auto start = std::chrono::steady_clock::now();
        harvest::RunHarvest(ListingAddress(rows), client, table, echoes, u'.');
        seconds = SecondsSince(start);
    }
    if (rig.catalogue.Count() != rows || echoes.alerts != rows) {
        throw std::runtime_error("the harvest without the window did not store every row");
    }
    return seconds;
}

void BM_LinkHarvest(benchmark::State& state, Case c) {
    Rig& rig = TheRig();
    rig.peer.SetRoundTrip(std::chrono::milliseconds(c.roundTripMs));
    rig.peer.SetAnswersPerConnection(c.answersPerConnection);
    Figures& figures = gFigures[c.Name()];
    const std::string page = bench_link::LinkSite::ListingTarget(c.rows);
    const std::vector<std::string> pictures = rig.Pictures(c.rows);
    for (auto _ : state) {
        rig.peer.CloseConnections();
        const double curl =
            c.roundTripMs > 0
                ? bench_link::CurlOverConnections(rig.Base(), page, pictures, kBrowserConnections)
                : bench_link::CurlOverOneConnection(rig.Base(), page, pictures);
        figures.curl.push_back(curl);
        figures.inserts.push_back(InsertFloor(c.rows));

        rig.peer.CloseConnections();
        rig.peer.ResetCounts();
        const double seconds = HarvestThroughTheWindow(c.rows);
        figures.harvest.push_back(seconds);
        figures.connections.push_back(rig.peer.Connections());
        figures.requests.push_back(double(rig.peer.Requests()));
        figures.inFlight.push_back(rig.peer.MostInFlight());
        state.SetIterationTime(seconds);

        if (gToday) {
            state.PauseTiming();
            rig.peer.CloseConnections();
            figures.direct.push_back(HarvestWithoutTheWindow(c.rows, 0));
            rig.peer.CloseConnections();
            figures.today.push_back(HarvestWithoutTheWindow(c.rows, 1));
            state.ResumeTiming();
        }
    }
    state.counters["connections"] = figures.connections.back();
    state.counters["requests"] = figures.requests.back();
    state.counters["most_in_flight"] = figures.inFlight.back();
}

void Register() {
    const int k = gAnswersPerConnection;
    gCases = {{0, 2000, k, 5}, {0, 20000, k, 3}};
    std::vector<int> linkRows = gLinkRows;
    if (gLong) {
        linkRows.push_back(5000);
    }
    for (const int rows : linkRows) {
        // One round trip a connection's share of the pictures for curl's floor: the larger the
        // page, the fewer iterations.
        gCases.push_back({40, rows, k, rows <= 500 ? 3 : rows <= 2000 ? 2 : 1});
    }
    gCases.insert(
        gCases.end(),
        {{40, 2000, kApacheAnswersPerConnection, 2}, {150, 500, k, 1}, {150, 2000, k, 1}});
    for (const Case& c : gCases) {
        const std::string name =
            "BM_LinkHarvest/rtt_ms:" + std::to_string(c.roundTripMs) +
            "/rows:" + std::to_string(c.rows) +
            (c.answersPerConnection ? "/closing:" + std::to_string(c.answersPerConnection)
                                    : std::string());
        benchmark::RegisterBenchmark(name.c_str(), BM_LinkHarvest, c)
            ->Iterations(gIterations ? gIterations : c.iterations)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

std::vector<int> PageRows() {
    std::vector<int> rows{2000, 20000}; // the peak memory children's
    for (const Case& c : gCases) {
        rows.push_back(c.rows);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.back() > kProducts) {
        throw std::runtime_error("a page has at most " + std::to_string(kProducts) + " rows");
    }
    return rows;
}

// A peak memory child's harvest: through the window, or without it through a site client with at
// most `ahead` requests in flight (0: the client's own number).
struct ChildRun {
    int rows = 0; // 0: only the window
    std::optional<std::size_t> windowlessAhead;

    std::string Label() const {
        if (windowlessAhead) {
            return "no window, " +
                   (*windowlessAhead == 1 ? std::string("one request at a time")
                                          : std::string("requests ahead")) +
                   ", " + std::to_string(rows) + " rows";
        }
        return rows ? "window harvesting " + std::to_string(rows) + " rows" : "window alone";
    }
};

struct Peak {
    ChildRun run;
    long kib = 0;
};

// A child process of this program that harvests as `run` says from the rig's peer into the rig's
// catalogue; its peak resident memory in KiB.
long PeakOfChild(const ChildRun& run) {
    const int rows = run.rows;
    Rig& rig = TheRig();
    rig.peer.SetRoundTrip(std::chrono::microseconds(0));
    rig.peer.SetAnswersPerConnection(0);
    rig.EmptyCatalogue();
    const QString peakPath = rig.catalogue.Dir() + u"/peak"_s;
    QStringList args{u"--peak-child="_s + QString::number(rows),
                     u"--peer-port="_s + QString::number(rig.peer.Port()),
                     u"--catalogue-dir="_s + rig.catalogue.Dir(), u"--peak-file="_s + peakPath};
    if (run.windowlessAhead) {
        args.append(u"--windowless-ahead="_s + QString::number(*run.windowlessAhead));
    }
    std::fflush(nullptr);
    // The child's output goes where this process's goes; its status, or < 0 when it did not run
    // to its end.
    const int status = QProcess::execute(QCoreApplication::applicationFilePath(), args);
    long peak = 0;
    std::ifstream(peakPath.toStdString()) >> peak;
    if (status != 0 || rig.catalogue.Count() != rows || !peak) {
        throw std::runtime_error("the measuring child failed");
    }
    return peak;
}

int RunPeakChild(int rows, int port, const QString& dir, const std::string& peakFile,
                 std::optional<std::size_t> windowlessAhead) {
    // The window makes its own Matcher; a run without it needs the one the holder makes.
    test_support::HarvestState state{test_support::LoopbackSiteBase(port),
                                     windowlessAhead ? test_support::HarvestState::WithMatcher::Yes
                                                     : test_support::HarvestState::WithMatcher::No};
    QDir::setCurrent(dir);
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(port) +
                            QString::fromStdString(bench_link::LinkSite::ListingTarget(rows));
    if (windowlessAhead) {
        site::Limits limits;
        if (*windowlessAhead > 0) {
            limits.ahead = *windowlessAhead;
        }
        site::SiteClient client(limits);
        store::Connection connection(dir + QStringLiteral("/katalog.mdb"));
        store::Table table(connection);
        table.SetActive(true);
        harvest::SilentEchoes echoes;
        harvest::RunHarvest(address, client, table, echoes, u'.');
        std::ofstream(peakFile) << bench_memory::OwnPeakKiB() << '\n';
        return echoes.alerts == rows ? 0 : 1;
    }
    window::TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    if (rows > 0) {
        form.Edit5->setText(address);
        form.Button1->click();
    }
    std::ofstream(peakFile) << bench_memory::OwnPeakKiB() << '\n';
    return window::dialogs::Shown().empty() ? 0 : 1;
}

// Prints the figures; false when a ratio is over its goal.
bool Report(const std::vector<Peak>& peaks) {
    bool met = true;
    std::printf("\nthe window on Qt's %s platform%s\n", qPrintable(QGuiApplication::platformName()),
                QGuiApplication::platformName() == u"xcb"
                    ? qPrintable(u" (display "_s + qEnvironmentVariable("DISPLAY") + u')')
                    : "");
    std::printf("medians; floor (a) = curl over %d connections + bare inserts (goal <= %.1f), "
                "floor (b) = curl over one connection + bare inserts (goal <= %.1f)\n",
                kBrowserConnections, kLinkGoal, kLoopbackGoal);
    std::map<std::pair<int, int>, double> firstPerRow; // by round trip and closing
    for (const Case& c : gCases) {
        Figures& f = gFigures[c.Name()];
        if (f.harvest.empty()) {
            continue;
        }
        const double harvest = Median(f.harvest);
        const double curl = Median(f.curl);
        const double inserts = Median(f.inserts);
        const double floor = curl + inserts;
        const bool link = c.roundTripMs > 0;
        const double perRow = harvest / c.rows;
        const auto key = std::pair{c.roundTripMs, c.answersPerConnection};
        std::string growth;
        if (const auto first = firstPerRow.find(key); first != firstPerRow.end()) {
            char text[64];
            std::snprintf(text, sizeof text, ", per row %.2f times the smallest page's",
                          perRow / first->second);
            growth = text;
        } else {
            firstPerRow[key] = perRow;
        }
        const double ratio = floor > 0 ? harvest / floor : 0;
        const double goal = link ? kLinkGoal : kLoopbackGoal;
        met = met && ratio <= goal;
        std::printf("%-37s window harvest %9.1f ms, floor (%c) %9.1f ms (curl %8.1f + inserts "
                    "%7.1f), ratio %.2f (goal <= %.1f: %s), %7.1f us per row%s; %.0f "
                    "connection(s), %.0f requests, at most %.0f in flight; %zu iteration(s)\n",
                    c.Name().c_str(), harvest * 1e3, link ? 'a' : 'b', floor * 1e3, curl * 1e3,
                    inserts * 1e3, ratio, goal, ratio <= goal ? "met" : "NOT met", perRow * 1e6,
                    growth.c_str(), Median(f.connections), Median(f.requests),
                    *std::max_element(f.inFlight.begin(), f.inFlight.end()), f.harvest.size());
        if (link) {
            // What the link itself needs: the peer's handshake and page round trips, one more
            // for every picture asked at once, and the inserts; its rate is loopback's.
            const double linkTime = 3 * c.roundTripMs / 1e3 + inserts;
            std::printf("%-37s the link's own time %9.1f ms (3 round trips + inserts), ratio "
                        "%.2f\n",
                        "", linkTime * 1e3, harvest / linkTime);
        }
        // Each iteration measures its floor just before its harvest: on a machine whose disk
        // speed drifts, the iterations' own ratios tell more than the ratio of the medians.
        std::vector<double> ratios;
        for (std::size_t i = 0; i < f.harvest.size(); ++i) {
            const double iterationFloor = f.curl[i] + f.inserts[i];
            ratios.push_back(iterationFloor > 0 ? f.harvest[i] / iterationFloor : 0);
        }
        std::printf("%-37s the iterations' own ratios: median %.2f, from %.2f to %.2f\n", "",
                    Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
        if (!f.today.empty()) {
            const double direct = Median(f.direct);
            const double today = Median(f.today);
            std::printf("%-37s without the window: ahead %9.1f ms (ratio %.2f), one request at a "
                        "time %9.1f ms (ratio %.2f, %.1f times ahead's)\n",
                        "", direct * 1e3, floor > 0 ? direct / floor : 0, today * 1e3,
                        floor > 0 ? today / floor : 0, direct > 0 ? today / direct : 0);
        }
    }
    if (!peaks.empty()) {
        const long idle = peaks.front().kib;
        for (const Peak& peak : peaks) {
            std::printf("peak memory, %s: %7.1f MiB (%+.1f MiB over the window alone)\n",
                        peak.run.Label().c_str(), peak.kib / 1024.0, (peak.kib - idle) / 1024.0);
        }
    }
    return met;
}

std::optional<std::string> Value(std::string_view arg, std::string_view name) {
    if (arg.starts_with(name)) {
        return std::string(arg.substr(name.size()));
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    std::optional<int> peakChild;
    int peerPort = 0;
    QString catalogueDir;
    std::string peakFile;
    std::optional<std::size_t> windowlessAhead;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (const auto v = Value(arg, "--peak-child=")) {
            peakChild = std::stoi(*v);
        } else if (const auto port = Value(arg, "--peer-port=")) {
            peerPort = std::stoi(*port);
        } else if (const auto dir = Value(arg, "--catalogue-dir=")) {
            catalogueDir = QString::fromStdString(*dir);
        } else if (const auto file = Value(arg, "--peak-file=")) {
            peakFile = *file;
        } else if (const auto ahead = Value(arg, "--windowless-ahead=")) {
            windowlessAhead = std::stoul(*ahead);
        } else if (const auto n = Value(arg, "--iterations=")) {
            gIterations = std::stoi(*n);
        } else if (const auto k = Value(arg, "--answers-per-connection=")) {
            gAnswersPerConnection = std::stoi(*k);
        } else if (const auto kb = Value(arg, "--picture-kb=")) {
            gPictureBytes = std::stoul(*kb) * 1024;
        } else if (const auto list = Value(arg, "--link-rows=")) {
            gLinkRows.clear();
            for (std::size_t at = 0; at < list->size();) {
                std::size_t end = list->find(',', at);
                end = end == std::string::npos ? list->size() : end;
                gLinkRows.push_back(std::stoi(list->substr(at, end - at)));
                at = end + 1;
            }
        } else if (arg == "--long") {
            gLong = true;
        } else if (arg == "--no-peak") {
            gPeak = false;
        } else if (arg == "--today") {
            gToday = true;
        } else if (arg == "--on-display") {
            gOnDisplay = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // The peak memory children run on the platform of their parent.
        qputenv("QT_QPA_PLATFORM", gOnDisplay ? "xcb" : "offscreen");
    }
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    window::dialogs::StartRecording();
    if (peakChild) {
        const int status =
            RunPeakChild(*peakChild, peerPort, catalogueDir, peakFile, windowlessAhead);
        curl_global_cleanup();
        return status;
    }

    int restCount = int(rest.size());
    Register();
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::vector<Peak> peaks;
    if (gPeak) {
        std::vector<ChildRun> runs{{0, {}}, {2000, {}}, {20000, {}}};
        if (gToday) {
            runs.push_back({20000, std::size_t{0}});
            runs.push_back({20000, std::size_t{1}});
        }
        for (const ChildRun& run : runs) {
            peaks.push_back({run, PeakOfChild(run)});
        }
    }
    const bool met = Report(peaks);
    curl_global_cleanup();
    return met ? 0 : 1;
}
