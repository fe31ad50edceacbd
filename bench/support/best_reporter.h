#pragma once

// A console reporter that also keeps, for each benchmark and its arguments, the fastest of its
// repetitions, and the value of its "connections" counter when it has one, so that a benchmark's
// main can hold its cases against each other after the run.

#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>
#include <string>
#include <vector>

namespace bench_report {

class BestReporter : public benchmark::ConsoleReporter {
public:
    // What a repetition's time is: its whole time, or the time of one of its iterations.
    enum class Time { Whole, PerIteration };
    explicit BestReporter(Time time = Time::PerIteration) : time_(time) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            const std::string name = run.run_name.function_name + '/' + run.run_name.args;
            const double seconds = time_ == Time::Whole
                                       ? run.real_accumulated_time
                                       : run.real_accumulated_time / double(run.iterations);
            auto [entry, fresh] = best.emplace(name, seconds);
            if (!fresh) {
                entry->second = std::min(entry->second, seconds);
            }
            const auto counter = run.counters.find("connections");
            if (counter != run.counters.end()) {
                connections[name] = int(counter->second.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> best;
    std::map<std::string, int> connections;

private:
    Time time_;
};

} // namespace bench_report
