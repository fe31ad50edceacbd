// 1,000 keep-alive fetches of a 10 KB body from the loopback peer through the site client, against
// a bare libcurl loop of the same fetches in the same run. Prints the connections the client used
// and the ratio of the two times; exits non-zero when the client needs more than one connection or
// more than 1.3 times the bare loop.

#include "scripted_peer.h"
#include "site_client.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kFetches = 1000;
constexpr int kRepetitions = 10;
constexpr double kAllowedRatio = 1.3;
constexpr const char* kTarget = "/cat/images/picture.jpg";

peer::ScriptedPeer* thePeer = nullptr;
int clientConnections = 0; // the most any repetition of the client loop used

std::string Address() {
    return "http://127.0.0.1:" + std::to_string(thePeer->Port()) + kTarget;
}

void SiteClientFetches(benchmark::State& state) {
    const QString address = QString::fromStdString(Address());
    const int before = thePeer->Connections();
    site::SiteClient client;
    for (auto _ : state) {
        QByteArray buffer;
        client.Get(address, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    clientConnections = std::max(clientConnections, thePeer->Connections() - before);
    state.counters["connections"] = thePeer->Connections() - before;
}

size_t AppendBody(char* data, size_t size, size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

void BareCurlFetches(benchmark::State& state) {
    const std::string address = Address();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendBody);
    for (auto _ : state) {
        std::string body;
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(curl.get()) != CURLE_OK)
            state.SkipWithError("bare fetch failed");
        benchmark::DoNotOptimize(body.data());
    }
}

// Keeps the fastest repetition of each benchmark.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.run_name.function_name;
            const double seconds = run.real_accumulated_time;
            auto [entry, fresh] = best.emplace(name, seconds);
            if (!fresh)
                entry->second = std::min(entry->second, seconds);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> best;
};

} // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    peer::ScriptedPeer peer;
    thePeer = &peer;
    peer.Route(kTarget, peer::Reply("HTTP/1.1 200 OK", {"Content-Type: image/jpeg"},
                                    std::string(10 * 1024, 'j')));

    benchmark::RegisterBenchmark("SiteClientFetches", SiteClientFetches)
        ->Iterations(kFetches)
        ->Repetitions(kRepetitions)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BareCurlFetches", BareCurlFetches)
        ->Iterations(kFetches)
        ->Repetitions(kRepetitions)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double client = reporter.best["SiteClientFetches"];
    const double bare = reporter.best["BareCurlFetches"];
    const double ratio = bare > 0 ? client / bare : 0;
    std::printf("site client: %d fetches of 10 KB in %.1f ms over %d connection(s)\n", kFetches,
                client * 1000, clientConnections);
    std::printf("bare libcurl: %d fetches of 10 KB in %.1f ms\n", kFetches, bare * 1000);
    std::printf("ratio site client / bare libcurl: %.3f (allowed %.1f)\n", ratio, kAllowedRatio);
    curl_global_cleanup();
    return clientConnections == 1 && ratio <= kAllowedRatio ? 0 : 1;
}
