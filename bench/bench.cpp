// brenlow_bench: what the module costs a host, printed as tables.
//
//   brenlow_bench calls [--calls N] [--repetitions R]
//       each export through the module against the same platform calls made
//       directly, alternating the two, medians over R batches of N calls
//   brenlow_bench files [--files 10,1000,10000] [--samples 100,100,20] [--rounds 1]
//       the local platform's cloud file operations at each number of files in
//       the folder, against the bare file system doing the same there; each
//       round takes the samples again at every size in turn
//   brenlow_bench instructions PREFIX [--calls N]      (under callgrind only)
//       the instructions each export adds per call, from callgrind's counts;
//       run as valgrind --tool=callgrind --callgrind-out-file=PREFIX ...
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "call_pairs.h"
#include "file_operations.h"
#include "measure.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BRENLOW_BENCH_CALLGRIND 1
#endif

namespace brenlow_bench {
namespace {

struct Options {
    std::string mode, dump_prefix;
    int calls = 2000, repetitions = 201, rounds = 1;
    std::vector<int> files{10, 1000, 10000}, samples{100, 100, 20};
};

std::vector<int> numbers(const char *list) {
    std::vector<int> found;
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');)
        found.push_back(std::atoi(item.c_str()));
    return found;
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: brenlow_bench calls [--calls N] [--repetitions R]\n"
                 "       brenlow_bench files [--files A,B,..] [--samples A,B,..] [--rounds N]\n"
                 "       brenlow_bench instructions PREFIX [--calls N]   (under callgrind)\n");
    std::exit(2);
}

Options parse(int argc, char **argv) {
    Options options;
    if (argc < 2)
        usage();
    options.mode = argv[1];
    int next = 2;
    if (options.mode == "instructions") {
        if (argc < 3)
            usage();
        options.dump_prefix = argv[next++];
    }
    for (; next + 1 < argc; next += 2) {
        const char *option = argv[next], *value = argv[next + 1];
        if (std::strcmp(option, "--calls") == 0)
            options.calls = std::atoi(value);
        else if (std::strcmp(option, "--repetitions") == 0)
            options.repetitions = std::atoi(value);
        else if (std::strcmp(option, "--files") == 0)
            options.files = numbers(value);
        else if (std::strcmp(option, "--samples") == 0)
            options.samples = numbers(value);
        else if (std::strcmp(option, "--rounds") == 0)
            options.rounds = std::atoi(value);
        else
            usage();
    }
    auto positive = [](const std::vector<int> &counts) {
        return !counts.empty() && std::all_of(counts.begin(), counts.end(), [](int n) { return n > 0; });
    };
    if (next != argc || options.calls <= 0 || options.repetitions <= 0 || options.rounds <= 0 ||
        !positive(options.files) || !positive(options.samples) ||
        options.files.size() != options.samples.size())
        usage();
    return options;
}

// A batch of calls timed as a whole, so that the clock's own cost and
// resolution drown in it.
using Batch = std::function<double(int calls)>;

template <class Call> Batch batch(Call call) {
    return [call](int calls) { return nanoseconds_per_call(call, calls); };
}

struct TimedPair {
    std::string name;
    Batch through_module, direct;
    int arguments;
    std::vector<double> module_times, direct_times, differences;
};

void time_calls(const Exports &exports, const Options &options) {
    ScriptedPlatform platform;
    CallArguments arguments;
    std::vector<TimedPair> pairs;
    auto add = [&](const char *name, int passed, auto through_module, auto direct) {
        pairs.push_back({name, batch(through_module), batch(direct), passed, {}, {}, {}});
    };
    for_each_call_pair(exports, arguments, add);
    visit_floor_pairs(arguments, add);

    // Repetition by repetition over every pair, the two sides of a pair back
    // to back in turns, so that a slow spell of the machine falls on both.
    for (TimedPair &pair : pairs) {
        pair.through_module(options.calls);
        pair.direct(options.calls);
    }
    for (int repetition = 0; repetition < options.repetitions; ++repetition) {
        for (TimedPair &pair : pairs) {
            double module_time = 0, direct_time = 0;
            if (repetition % 2 == 0) {
                module_time = pair.through_module(options.calls);
                direct_time = pair.direct(options.calls);
            } else {
                direct_time = pair.direct(options.calls);
                module_time = pair.through_module(options.calls);
            }
            pair.module_times.push_back(module_time);
            pair.direct_times.push_back(direct_time);
            pair.differences.push_back(module_time - direct_time);
        }
    }

    std::vector<CallRow> rows;
    rows.reserve(pairs.size());
    for (const TimedPair &pair : pairs)
        rows.push_back({pair.name, pair.arguments, median(pair.module_times), median(pair.direct_times),
                        median(pair.differences)});
    print_call_table(rows, floor_count, "ns", 1);
}

#if BRENLOW_BENCH_CALLGRIND
// Callgrind's count of instructions since the last dump, written to the dump
// it makes now.
double instructions_of(const std::string &prefix, int dump) {
    CALLGRIND_DUMP_STATS;
    std::ifstream counts(prefix + "." + std::to_string(dump));
    for (std::string line; std::getline(counts, line);)
        if (line.rfind("totals: ", 0) == 0)
            return std::atof(line.c_str() + 8);
    std::fprintf(stderr, "bench: no count in %s.%d\n", prefix.c_str(), dump);
    std::exit(1);
}

void count_instructions(const Exports &exports, const Options &options) {
    if (!RUNNING_ON_VALGRIND) {
        std::fprintf(stderr, "bench: run this under valgrind --tool=callgrind --callgrind-out-file=%s\n",
                     options.dump_prefix.c_str());
        std::exit(2);
    }
    ScriptedPlatform platform;
    CallArguments arguments;
    std::vector<CallRow> rows;
    int dumps = 0;
    auto count = [&](const auto &call) {
        for (int i = 0; i < options.calls; ++i) // once untimed: every lazy binding done
            keep(call());
        CALLGRIND_ZERO_STATS;
        for (int i = 0; i < options.calls; ++i)
            keep(call());
        return instructions_of(options.dump_prefix, ++dumps) / options.calls;
    };
    auto add = [&](const char *name, int passed, auto through_module, auto direct) {
        double module_count = count(through_module), direct_count = count(direct);
        rows.push_back({name, passed, module_count, direct_count, module_count - direct_count});
    };
    for_each_call_pair(exports, arguments, add);
    visit_floor_pairs(arguments, add);
    print_call_table(rows, floor_count, "instructions", 1);
}
#else
void count_instructions(const Exports &, const Options &) {
    std::fprintf(stderr, "bench: this build has no callgrind to count with\n");
    std::exit(2);
}
#endif

} // namespace
} // namespace brenlow_bench

int main(int argc, char **argv) {
    using namespace brenlow_bench;
    Options options = parse(argc, argv);
    LoadedModule module;
    const Exports &exports = module.exports;
    if (options.mode == "calls") {
        time_calls(exports, options);
    } else if (options.mode == "files") {
        std::vector<FolderSize> sizes;
        for (std::size_t i = 0; i < options.files.size(); ++i)
            sizes.push_back({options.files[i], options.samples[i]});
        print_file_table(time_file_operations(exports, sizes, options.rounds));
    } else if (options.mode == "instructions") {
        count_instructions(exports, options);
    } else {
        usage();
    }
    return 0;
}
