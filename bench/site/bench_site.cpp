// 1,000 keep-alive fetches of a 10 KB body, and of a 100 KB one, from the loopback peer through the
// site client, without and with a wait hook, each against a bare libcurl loop of the same fetches
// in the same run; then a few fetches of a 64 MB body the same way. Prints the connections the
// client used and the ratios of the times per size; exits non-zero when the client needs more than
// one connection or more than 1.3 times the bare loop at any size, with or without the hook.

#include "best_reporter.h"
#include "scripted_peer.h"
#include "site/site_client.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kFetches = 1000;
constexpr int kLargeFetches = 5;
constexpr int kRepetitions = 10;
constexpr double kAllowedRatio = 1.3;
constexpr std::int64_t kSizes[] = {10 * 1024, 100 * 1024, 64 * 1000 * 1000};

peer::ScriptedPeer* thePeer = nullptr;
std::map<std::int64_t, int> clientConnections; // the most any repetition of a size used

std::string Target(std::int64_t size) {
    return "/cat/images/" + std::to_string(size) + ".jpg";
}

std::string Address(std::int64_t size) {
    return "http://127.0.0.1:" + std::to_string(thePeer->Port()) + Target(size);
}

// With `hooked`, the client calls a wait hook as the window's harvest has it do.
void ClientFetches(benchmark::State& state, bool hooked) {
    const QString address = QString::fromStdString(Address(state.range(0)));
    const int before = thePeer->Connections();
    site::SiteClient client;
    std::int64_t hookCalls = 0;
    if (hooked) {
        client.SetWaitHook([&hookCalls] { benchmark::DoNotOptimize(++hookCalls); });
    }
    for (auto _ : state) {
        QByteArray buffer;
        client.Get(address, buffer, site::BodyKind::Picture);
        benchmark::DoNotOptimize(buffer.data());
    }
    int& most = clientConnections[state.range(0)];
    most = std::max(most, thePeer->Connections() - before);
    state.counters["connections"] = thePeer->Connections() - before;
    if (hooked) {
        state.counters["hook_calls"] = double(hookCalls);
    }
}

void SiteClientFetches(benchmark::State& state) {
    ClientFetches(state, false);
}

void HookedClientFetches(benchmark::State& state) {
    ClientFetches(state, true);
}

size_t AppendBody(char* data, size_t size, size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

void BareCurlFetches(benchmark::State& state) {
    const std::string address = Address(state.range(0));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &AppendBody);
    for (auto _ : state) {
        std::string body;
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(curl.get()) != CURLE_OK) {
            state.SkipWithError("bare fetch failed");
        }
        benchmark::DoNotOptimize(body.data());
    }
}

} // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    peer::ScriptedPeer peer;
    thePeer = &peer;
    for (const std::int64_t size : kSizes) {
        peer.Route(Target(size), peer::Reply("HTTP/1.1 200 OK", {"Content-Type: image/jpeg"},
                                             std::string(std::size_t(size), 'j')));
    }

    for (const std::int64_t size : kSizes) {
        const int fetches = size > 1000 * 1000 ? kLargeFetches : kFetches;
        for (const auto& [name, function] : {std::pair{"SiteClientFetches", &SiteClientFetches},
                                             std::pair{"HookedClientFetches", &HookedClientFetches},
                                             std::pair{"BareCurlFetches", &BareCurlFetches}}) {
            benchmark::RegisterBenchmark(name, function)
                ->Arg(size)
                ->Iterations(fetches)
                ->Repetitions(kRepetitions)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    bench_report::BestReporter reporter(bench_report::BestReporter::Time::Whole);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    bool holds = true;
    for (const std::int64_t size : kSizes) {
        const int fetches = size > 1000 * 1000 ? kLargeFetches : kFetches;
        const std::string arg = std::to_string(size);
        const double client = reporter.best["SiteClientFetches/" + arg];
        const double hooked = reporter.best["HookedClientFetches/" + arg];
        const double bare = reporter.best["BareCurlFetches/" + arg];
        const double ratio = bare > 0 ? client / bare : 0;
        const double hookedRatio = bare > 0 ? hooked / bare : 0;
        const int connections = clientConnections[size];
        std::printf("%d fetches of %lld bytes: site client %.1f ms over %d connection(s), with a "
                    "wait hook %.1f ms, bare libcurl %.1f ms, ratios %.3f and %.3f (allowed "
                    "%.1f)\n",
                    fetches, static_cast<long long>(size), client * 1000, connections,
                    hooked * 1000, bare * 1000, ratio, hookedRatio, kAllowedRatio);
        holds = holds && connections == 1 && ratio > 0 && ratio <= kAllowedRatio &&
                hookedRatio > 0 && hookedRatio <= kAllowedRatio;
    }
    curl_global_cleanup();
    return holds ? 0 : 1;
}
