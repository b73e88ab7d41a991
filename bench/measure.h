// Timing a callable in batches, and the tables every benchmark prints: one
// form for all of them, the form docs/performance.md keeps.
#ifndef BRENLOW_BENCH_MEASURE_H
#define BRENLOW_BENCH_MEASURE_H

#include <chrono>
#include <string>
#include <vector>

namespace brenlow_bench {

// Keeps a result alive without the compiler seeing what becomes of it.
template <class Value> inline void keep(const Value &value) { asm volatile("" : : "r,m"(value) : "memory"); }

double median(std::vector<double> values);

template <class Call> double nanoseconds_per_call(const Call &call, int calls) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        keep(call());
    std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / calls;
}

// One export's cost through the module beside the same calls made directly,
// in some unit (nanoseconds, instructions) per call.
struct CallRow {
    std::string name;
    int arguments = 0; // the host passes
    double through_module = 0, direct = 0, added = 0;
};

// The table of the exports' rows, each beside the floor (one extra call and
// return) for as many arguments, then the floors as measured in the same run,
// in the same unit. rows holds the exports', then floors floors, for 0, 1,
// ... arguments in turn.
void print_call_table(const std::vector<CallRow> &rows, int floors, const std::string &unit, int decimals);

// One file operation at one number of files in the folder: the emulation's
// time beside the bare file system's, in microseconds.
struct FileRow {
    std::string operation;
    int files = 0;
    double emulation = 0, bare = 0;
};

// Rows come grouped by operation, fewest files first; each operation's growth
// is given against its first row.
void print_file_table(const std::vector<FileRow> &rows);

} // namespace brenlow_bench

#endif
