// brenlow_gbench: the call-overhead comparison of brenlow_bench made with
// Google Benchmark, repetitions interleaved at random, printed as the same
// table from the medians. Google Benchmark's own flags may follow.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "call_pairs.h"
#include "measure.h"

namespace brenlow_bench {
namespace {

// Keeps the median of every benchmark and prints nothing until the end.
class MedianReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context & /*context*/) override { return true; }
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                std::fprintf(stderr, "gbench: %s: %s\n", run.benchmark_name().c_str(),
                             run.error_message.c_str());
                failed = true;
            } else if ((run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") ||
                       run.repetitions <= 1) {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }
    std::map<std::string, double> medians;
    bool failed = false;
};

// Times one side of a pair.
// cppcheck-suppress constParameter ; iterating a State goes through its non-const begin()
template <typename Call> void time_call(benchmark::State &state, Call call) {
    for (auto _ : state)
        keep(call());
}

} // namespace
} // namespace brenlow_bench

int main(int argc, char **argv) {
    using namespace brenlow_bench;
    // Defaults first, so that flags given on the command line win.
    std::vector<char *> arguments{argv[0]};
    // Benchmark's flag parser takes char **, so the texts cannot be const.
    // cppcheck-suppress constVariable
    static char defaults[][64] = {"--benchmark_repetitions=21", "--benchmark_enable_random_interleaving=true",
                                  "--benchmark_min_time=0.02"};
    for (char *flag : defaults)
        arguments.push_back(flag);
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 2;

    LoadedModule module;
    const Exports &exports = module.exports;
    ScriptedPlatform platform;
    CallArguments calls;
    std::vector<std::pair<std::string, int>> names; // and the arguments passed
    auto add = [&](const char *name, int passed, auto through_module, auto direct) {
        names.emplace_back(name, passed);
        benchmark::RegisterBenchmark((std::string(name) + "/module").c_str(),
                                     time_call<decltype(through_module)>, through_module);
        benchmark::RegisterBenchmark((std::string(name) + "/direct").c_str(), time_call<decltype(direct)>,
                                     direct);
    };
    for_each_call_pair(exports, calls, add);
    visit_floor_pairs(calls, add);

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.failed)
        return 1;
    std::vector<CallRow> rows;
    for (const auto &[name, passed] : names) {
        double through_module = reporter.medians[name + "/module"],
               direct = reporter.medians[name + "/direct"];
        rows.push_back({name, passed, through_module, direct, through_module - direct});
    }
    print_call_table(rows, floor_count, "ns", 1);
    return 0;
}
