// The real-server rig's two halves (run-servers.sh drives them):
//
//   bench_site_harvest write-site DIR ROWS
//     writes the link benchmarks' catalogue site with a listing page of ROWS rows into DIR
//     (DIR/cat/index.php and DIR/cat/images/), for a web server to serve as static files;
//   bench_site_harvest harvest SITE_BASE LISTING_ADDRESS CATALOGUE [AHEAD]
//     makes the catalogue file CATALOGUE afresh and harvests LISTING_ADDRESS into it through the
//     site client, the pictures under SITE_BASE ("http://host:port/cat/"), as the window's run
//     does, with at most AHEAD picture requests in flight (1: one at a time; by default the
//     client's own number); prints the records stored and the seconds taken, or the run's error
//     (exit status 1);
//   bench_site_harvest serve ROWS ROUND_TRIP_MS [ANSWERS_PER_CONNECTION]
//     serves that site from the link benchmarks' latency peer on 127.0.0.1, prints its port, and
//     stops when its standard input ends: a site one round trip away for a harvest, curl or a
//     reproduction by hand.

#include "harvest/harvest_run.h"
#include "harvest_state.h"
#include "link_site.h"
#include "site/site_client.h"
#include "store/connection.h"
#include "store/schema.h"
#include "store/table.h"

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

int WriteSite(const std::string& dir, int rows) {
    const bench_link::LinkSite site(rows, {rows});
    site.WriteFiles(dir, rows);
    std::printf("%d rows written under %s/cat\n", rows, dir.c_str());
    return 0;
}

int Serve(int rows, int roundTripMs, int answersPerConnection) {
    const bench_link::LinkSite site(rows, {rows});
    bench_link::LatencyPeer peer(site.Answers());
    peer.SetRoundTrip(std::chrono::milliseconds(roundTripMs));
    peer.SetAnswersPerConnection(answersPerConnection);
    std::printf("port %d\n", peer.Port());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    std::printf("%d connections, %ld requests, %ld answers, at most %d in flight\n",
                peer.Connections(), peer.Requests(), peer.Answers(), peer.MostInFlight());
    return 0;
}

int Harvest(const QString& siteBase, const QString& listingAddress, const QString& catalogue,
            const site::Limits& limits) {
    test_support::HarvestState state(siteBase);
    QFile::remove(catalogue);
    store::CreateCatalogueFile(catalogue);
    store::Connection connection(catalogue);
    store::Table table(connection);
    table.SetActive(true);
    site::SiteClient client(limits);
    harvest::SilentEchoes echoes;
    const auto start = std::chrono::steady_clock::now();
    harvest::RunHarvest(listingAddress, client, table, echoes, u'.');
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d records stored in %.3f s\n", echoes.alerts, seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::string_view command = argc > 1 ? argv[1] : "";
    try {
        if (command == "write-site" && argc == 4) {
            return WriteSite(argv[2], std::stoi(argv[3]));
        }
        if (command == "serve" && (argc == 4 || argc == 5)) {
            return Serve(std::stoi(argv[2]), std::stoi(argv[3]),
                         argc == 5 ? std::stoi(argv[4]) : 0);
        }
        if (command == "harvest" && (argc == 5 || argc == 6)) {
            site::Limits limits;
            if (argc == 6) {
                const int ahead = std::stoi(argv[5]);
                if (ahead < 1) {
                    throw std::invalid_argument("AHEAD is 1 or more");
                }
                limits.ahead = std::size_t(ahead);
            }
            return Harvest(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]), limits);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: %s write-site DIR ROWS\n"
                 "       %s harvest SITE_BASE LISTING_ADDRESS CATALOGUE [AHEAD]\n"
                 "       %s serve ROWS ROUND_TRIP_MS [ANSWERS_PER_CONNECTION]\n",
                 argv[0], argv[0], argv[0]);
    return 2;
}
