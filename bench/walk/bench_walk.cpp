// Walks synthetic listing pages (about 1 KB a row) with the listing rules and with the plain walk
// that hands every pattern to PCRE2 over the whole remaining text, and prints the goal ratios.
#include "harvest/listing_state.h"
#include "listing_page.h"
#include "walk.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace {

using WalkFunction = std::vector<baseline::WalkStep> (*)(const QString&, const QString&);

std::map<std::string, double> secondsPerWalk; // by benchmark name, of its last measured run

const QString& Page(int rows) {
    static std::map<int, QString> pages;
    auto& page = pages[rows];
    if (page.isEmpty())
        page = baseline::SyntheticListingPage(rows);
    return page;
}

void Walk(benchmark::State& state, WalkFunction walk, const std::string& name) {
    const int rows = static_cast<int>(state.range(0));
    const QString& page = Page(rows);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto steps = walk(page, QString());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(steps);
        if (steps.size() != static_cast<std::size_t>(rows)) {
            state.SkipWithError("the walk did not find every row");
            return;
        }
        total += took.count();
    }
    state.counters["per_row"] = benchmark::Counter(static_cast<double>(rows),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    secondsPerWalk[name + '/' + std::to_string(rows)] =
        total / static_cast<double>(state.iterations());
}

void PrintRatio(const char* label, const std::string& top, const std::string& bottom,
                const char* goal) {
    const auto a = secondsPerWalk.find(top);
    const auto b = secondsPerWalk.find(bottom);
    if (a == secondsPerWalk.end() || b == secondsPerWalk.end() || b->second <= 0) {
        std::fprintf(stderr, "%s: not measured (%s, %s)\n", label, top.c_str(), bottom.c_str());
        return;
    }
    std::fprintf(stderr, "%s: %s / %s = %.2f (goal %s)\n", label, top.c_str(), bottom.c_str(),
                 a->second / b->second, goal);
}

} // namespace

int main(int argc, char** argv) {
    harvest::state::Matcher = std::make_unique<harvest::Matcher>();

    benchmark::RegisterBenchmark("walk", Walk, &baseline::WalkWithRules, "walk")
        ->Arg(100)
        ->Arg(1000)
        ->Arg(10000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("baseline", Walk, &baseline::WalkNaively, "baseline")
        ->Arg(100)
        ->Arg(1000)
        ->Unit(benchmark::kMillisecond);
    // About half a minute a walk: one is enough.
    benchmark::RegisterBenchmark("baseline", Walk, &baseline::WalkNaively, "baseline")
        ->Arg(10000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    PrintRatio("linear growth", "walk/10000", "walk/1000", "<= 15");
    PrintRatio("speed-up", "baseline/1000", "walk/1000", ">= 20");
    harvest::state::Matcher.reset();
    return 0;
}
