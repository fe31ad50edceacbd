// Walks synthetic listing pages (about 1 KB a row) with the listing rules and with the plain walk
// that hands every pattern to PCRE2 over the whole remaining text, and prints the goal ratios.
#include "harvest/detail/listing_index.h"
#include "harvest_state.h"
#include "listing_page.h"
#include "walk.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <malloc.h>
#include <map>
#include <string>

namespace {

using WalkFunction = std::vector<baseline::WalkStep> (*)(const QString&, const QString&);

std::map<std::string, double> secondsPerWalk; // by benchmark name, of its last measured run

const QString& Page(int rows) {
    static std::map<int, QString> pages;
    auto& page = pages[rows];
    if (page.isEmpty()) {
        page = listing_page::SyntheticPage(rows);
    }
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

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The index over a page of 10 million code units made of one piece over and over: what the index
// keeps, per code unit of the page (the page's own text costs 2 bytes per code unit).
void IndexMemory(benchmark::State& state, const char16_t* piece) {
    const QString unit = QString::fromUtf16(piece);
    const QString page = unit.repeated(10'000'000 / unit.size());
    double bytesPerCodeUnit = 0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
        const harvest::ListingIndex index(page);
        bytesPerCodeUnit =
            static_cast<double>(HeapInUse() - before) / static_cast<double>(page.size());
        benchmark::DoNotOptimize(&index);
    }
    state.counters["index_bytes_per_code_unit"] = bytesPerCodeUnit;
}

} // namespace

int main(int argc, char** argv) {
    const test_support::HarvestState harvestState;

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

    for (const auto& [name, piece] :
         {std::pair{"index_memory/quotes", u"\""}, std::pair{"index_memory/full_stops", u"."},
          std::pair{"index_memory/tag_closes", u"\">"},
          std::pair{"index_memory/code_links", u"id=123456"},
          std::pair{"index_memory/digit_runs", u"1234567x"}}) {
        benchmark::RegisterBenchmark(name, IndexMemory, piece)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    PrintRatio("linear growth", "walk/10000", "walk/1000", "<= 15");
    PrintRatio("speed-up", "baseline/1000", "walk/1000", ">= 20");
    return 0;
}
