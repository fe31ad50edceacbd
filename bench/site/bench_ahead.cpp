// Pictures fetched over a link with a round trip, through the site client with its requests sent
// ahead, for several numbers of requests in flight, against libcurl fetching the same bodies over
// six connections as a browser would, in the same run. The loopback peer answers each request
// one round trip after it came, in order, a new connection's first answer one round trip later
// still; it may end each connection after a number of answers, announcing it, as Apache (100)
// and nginx (1,000) do.
//
// Prints the time of each against the six-connection floor. Exits non-zero when the default number
// in flight needs more than one connection on a site without a keep-alive limit, or more than
// 0.8 times the floor at 500 pictures and a 40 ms round trip.

#include "best_reporter.h"
#include "scripted_peer.h"
#include "site/site_client.h"

#include <QStringList>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kPictures = 500;
constexpr std::size_t kPictureBytes = 3 * 1024;
constexpr int kRoundTripMs = 40;
constexpr int kBrowserConnections = 6;
constexpr double kAllowedRatio = 0.8;
constexpr int kRepetitions = 3;
// Numbers in flight measured; 1 is one request at a time.
constexpr std::int64_t kInFlight[] = {1, 4, 8, 10, 12, 14, 16, 20, 24};
// Answers per connection before the site ends it: 0, no limit.
constexpr std::int64_t kKeepAlive[] = {0, 100, 1000};

peer::ScriptedPeer* thePeer = nullptr;

std::string Target(int index) {
    return "/cat/images/" + std::to_string(index) + ".jpg";
}

std::string Address(int index) {
    return "http://127.0.0.1:" + std::to_string(thePeer->Port()) + Target(index);
}

void SetKeepAlive(std::int64_t answers) {
    thePeer->SetAnswersPerConnection(int(answers), true);
}

void ClientFetches(benchmark::State& state) {
    const auto inFlight = static_cast<std::size_t>(state.range(0));
    SetKeepAlive(state.range(1));
    QStringList addresses;
    for (int i = 0; i < kPictures; ++i) {
        addresses << QString::fromStdString(Address(i));
    }
    int connections = 0;
    for (auto _ : state) {
        const int before = thePeer->Connections();
        site::Limits limits;
        limits.ahead = inFlight;
        site::SiteClient client(limits);
        // The listing page opens the connection, as a run's does.
        QByteArray page;
        client.Get(QString::fromStdString(Address(0)), page);
        client.PlanAhead(addresses, site::BodyKind::Picture);
        for (const QString& address : addresses) {
            QByteArray buffer;
            client.Get(address, buffer, site::BodyKind::Picture);
            benchmark::DoNotOptimize(buffer.data());
        }
        connections = thePeer->Connections() - before;
    }
    state.counters["connections"] = connections;
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

void BrowserFetches(benchmark::State& state) {
    SetKeepAlive(state.range(1));
    for (auto _ : state) {
        std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(),
                                                                    &curl_multi_cleanup);
        curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, long(kBrowserConnections));
        std::vector<std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>> easies;
        // The listing page first, on its own, as a browser's.
        std::vector<std::string> addresses{Address(0)};
        for (int i = 0; i < kPictures; ++i) {
            addresses.push_back(Address(i));
        }
        for (const std::string& address : addresses) {
            easies.emplace_back(curl_easy_init(), &curl_easy_cleanup);
            CURL* easy = easies.back().get();
            curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXY, "");
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Discard);
            curl_multi_add_handle(multi.get(), easy);
        }
        int running = 1;
        while (running > 0) {
            curl_multi_perform(multi.get(), &running);
            curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
        }
        for (auto& easy : easies) {
            curl_multi_remove_handle(multi.get(), easy.get());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    peer::ScriptedPeer peer;
    thePeer = &peer;
    peer.SetRoundTrip(kRoundTripMs);
    for (int i = 0; i < kPictures; ++i) {
        peer.Route(Target(i), peer::Reply("HTTP/1.1 200 OK", {"Content-Type: image/jpeg"},
                                          std::string(kPictureBytes, 'j')));
    }
    for (const std::int64_t keepAlive : kKeepAlive) {
        benchmark::RegisterBenchmark("BrowserFetches", BrowserFetches)
            ->Args({kBrowserConnections, keepAlive})
            ->Iterations(1)
            ->Repetitions(kRepetitions)
            ->Unit(benchmark::kMillisecond);
        for (const std::int64_t inFlight : kInFlight) {
            benchmark::RegisterBenchmark("ClientFetches", ClientFetches)
                ->Args({inFlight, keepAlive})
                ->Iterations(1)
                ->Repetitions(kRepetitions)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    bench_report::BestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::size_t defaultInFlight = site::Limits{}.ahead;
    bool holds = true;
    std::printf("%d pictures of %zu bytes, round trip %d ms\n", kPictures, kPictureBytes,
                kRoundTripMs);
    for (const std::int64_t keepAlive : kKeepAlive) {
        const std::string suffix = "/" + std::to_string(keepAlive);
        const double floor =
            reporter.best["BrowserFetches/" + std::to_string(kBrowserConnections) + suffix];
        std::printf("keep-alive limit %s: libcurl over %d connections %.0f ms\n",
                    keepAlive == 0 ? "none" : std::to_string(keepAlive).c_str(),
                    kBrowserConnections, floor * 1000);
        for (const std::int64_t inFlight : kInFlight) {
            const std::string name = "ClientFetches/" + std::to_string(inFlight) + suffix;
            const double client = reporter.best[name];
            const double ratio = floor > 0 ? client / floor : 0;
            std::printf("  %2lld in flight: %6.0f ms over %d connection(s), %.2f of the floor%s\n",
                        static_cast<long long>(inFlight), client * 1000, reporter.connections[name],
                        ratio, std::size_t(inFlight) == defaultInFlight ? " (the default)" : "");
            if (std::size_t(inFlight) == defaultInFlight) {
                holds = holds && ratio > 0 && ratio <= kAllowedRatio &&
                        (keepAlive != 0 || reporter.connections[name] == 1);
            }
        }
    }
    curl_global_cleanup();
    return holds ? 0 : 1;
}
