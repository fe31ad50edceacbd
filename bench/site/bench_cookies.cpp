// A site that sets many cookies: 8,000 in one answer, then a plain fetch; and 43,000 over 43
// answers of 1,000, then a plain fetch. Each through the site client and through a bare libcurl
// loop fetching the same answers on one connection in the same run (libcurl keeps no cookies
// here, so the difference is what reading, storing and sending the cookies costs). Prints both
// and, of the 43 answers through the client, the slowest and how much the last ten take against
// the first ten after the connection's: storing must not grow dearer as the store fills. Exits
// non-zero when it does by more than half.

#include "best_reporter.h"
#include "scripted_peer.h"
#include "site/site_client.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

constexpr int kRepetitions = 5;
constexpr double kAllowedGrowth = 1.5;
constexpr std::size_t kCompared = 10;
// Answers and cookies per answer of each case.
constexpr std::int64_t kCases[][2] = {{1, 8000}, {43, 1000}};

peer::ScriptedPeer* thePeer = nullptr;
// Seconds each of the 43 answers took through the client, the fastest of the repetitions.
std::vector<double> answerTimes;

std::string Target(std::int64_t cookies, std::int64_t answer) {
    return "/cat/set/" + std::to_string(cookies) + "/" + std::to_string(answer);
}

std::string Address(const std::string& target) {
    return "http://127.0.0.1:" + std::to_string(thePeer->Port()) + target;
}

std::vector<std::string> Targets(const benchmark::State& state) {
    std::vector<std::string> targets;
    for (std::int64_t answer = 0; answer < state.range(0); ++answer) {
        targets.push_back(Target(state.range(1), answer));
    }
    targets.push_back("/cat/plain");
    return targets;
}

void ClientFetches(benchmark::State& state) {
    std::vector<QString> addresses;
    for (const std::string& target : Targets(state)) {
        addresses.push_back(QString::fromStdString(Address(target)));
    }
    for (auto _ : state) {
        site::SiteClient client;
        for (const QString& address : addresses) {
            const auto start = std::chrono::steady_clock::now();
            QByteArray buffer;
            client.Get(address, buffer);
            benchmark::DoNotOptimize(buffer.data());
            const std::size_t index = std::size_t(&address - addresses.data());
            if (state.range(0) > 1 && index < std::size_t(state.range(0))) {
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                answerTimes.resize(std::size_t(state.range(0)), took.count());
                answerTimes[index] = std::min(answerTimes[index], took.count());
            }
        }
    }
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

void BareFetches(benchmark::State& state) {
    const std::vector<std::string> targets = Targets(state);
    for (auto _ : state) {
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                 &curl_easy_cleanup);
        curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
        curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Discard);
        for (const std::string& target : targets) {
            curl_easy_setopt(easy.get(), CURLOPT_URL, Address(target).c_str());
            curl_easy_perform(easy.get());
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    peer::ScriptedPeer peer;
    thePeer = &peer;
    for (const auto& [answers, cookies] : kCases) {
        for (std::int64_t answer = 0; answer < answers; ++answer) {
            std::vector<std::string> headers;
            for (std::int64_t i = 0; i < cookies; ++i) {
                headers.push_back("Set-Cookie: c" + std::to_string(answer * cookies + i) + "=v");
            }
            peer.Route(Target(cookies, answer), peer::Reply("HTTP/1.1 200 OK", headers, "ok"));
        }
    }
    peer.Route("/cat/plain", peer::Reply("HTTP/1.1 200 OK", {}, "plain"));
    for (const auto& [answers, cookies] : kCases) {
        for (const auto function : {&BareFetches, &ClientFetches}) {
            benchmark::RegisterBenchmark(function == &BareFetches ? "BareFetches" : "ClientFetches",
                                         function)
                ->Args({answers, cookies})
                ->Iterations(1)
                ->Repetitions(kRepetitions)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    bench_report::BestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const auto& [answers, cookies] : kCases) {
        const std::string suffix = "/" + std::to_string(answers) + "/" + std::to_string(cookies);
        const double bare = reporter.best["BareFetches" + suffix];
        const double client = reporter.best["ClientFetches" + suffix];
        const double ratio = bare > 0 ? client / bare : 0;
        std::printf("%lld answer(s) of %lld cookies, then a plain fetch: site client %.1f ms, bare "
                    "libcurl %.1f ms, ratio %.2f\n",
                    static_cast<long long>(answers), static_cast<long long>(cookies), client * 1000,
                    bare * 1000, ratio);
    }
    bool holds = answerTimes.size() > 2 * kCompared;
    if (holds) {
        const auto sum = [](auto from, auto to) { return std::accumulate(from, to, 0.0); };
        const double first = sum(answerTimes.begin() + 1, answerTimes.begin() + 1 + kCompared);
        const double last = sum(answerTimes.end() - kCompared, answerTimes.end());
        const double growth = last / first;
        std::printf("of the 43 answers through the site client: slowest %.2f ms, the last %zu "
                    "%.2f times the first %zu after the connection's (goal at most %.1f)\n",
                    *std::max_element(answerTimes.begin(), answerTimes.end()) * 1000, kCompared,
                    growth, kCompared, kAllowedGrowth);
        holds = growth <= kAllowedGrowth;
    }
    return holds ? 0 : 1;
}
