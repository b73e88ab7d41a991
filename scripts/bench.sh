#!/bin/sh
# Builds and runs every benchmark: the 32-bit Windows build under Wine, then
# the native Release build, with Google Benchmark and callgrind besides. Prints
# the results in the form docs/performance.md keeps them, and writes them to
# build/performance.md; progress goes to standard error.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh >&2
say() { echo "bench: $*" >&2; }

say "building the 32-bit Windows build and the native one"
{
    cmake --preset windows
    cmake --build --preset windows --target brenlow_bench
    cmake --preset native
    cmake --build --preset native --target brenlow_bench brenlow_gbench
} >&2

wine="sh cmake/wine-run.sh $PWD/build/windows/wineprefix"
windows_bench=build/windows/bin/brenlow_bench.exe
native_bench=build/native/bin/brenlow_bench
results=build/performance.md
calls=10000 repetitions=101 gbench_repetitions=21 counted_calls=1000
files=10,1000,10000 samples=25,25,10 rounds=4
callgrind=build/native/callgrind
rm -rf "$callgrind"
mkdir -p "$callgrind"

$wine --start
trap '$wine --stop >/dev/null 2>&1 || true' EXIT

first_line() { "$@" 2>&1 | head -n 1; }
# brenlow_bench's call timings on one processor of their own, the last: a few
# cycles a call are what they look for, and moving between processors costs
# more. (Google Benchmark, tried so, only grew noisier.)
on_one_processor() {
    if command -v taskset >/dev/null; then taskset -c "$(($(nproc) - 1))" "$@"; else "$@"; fi
}
# What a build compiles with: the compiler's first line of --version, and the flags.
compiler_of() {
    compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' build/"$1"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)
    flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:STRING=//p' build/"$1"/CMakeCache.txt)
    echo "$(first_line "$compiler" --version), Release ($flags)"
}

{
    echo "## Run of $(date -u +%Y-%m-%d)"
    echo
    echo "- Command: \`sh scripts/bench.sh\`"
    echo "- Machine: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)," \
         "$(nproc) cores, $(uname -sr)"
    # The machine may be shared: what else ran says how far to trust the times.
    echo "- Load average (1, 5, 15 minutes) as the run began: $(cut -d ' ' -f 1-3 /proc/loadavg)"
    echo "- 32-bit Windows build: $(compiler_of windows),"
    echo "  under $(first_line wine --version)"
    echo "- Native build: $(compiler_of native), $(uname -m)"
    echo "- Google Benchmark $(dpkg-query -W -f='${Version}' libbenchmark-dev 2>/dev/null || echo '(version unknown)')," \
         "$(first_line valgrind --version)"
    echo
    echo "### Call overhead: each export through the module against the same platform calls made directly"
    echo
    echo "Medians over $repetitions alternating batches of $calls calls, on the local platform's scripted face"
    echo "(every call answers from its script, recording off), on one processor (Google Benchmark's on any);"
    echo "ns added is the median of the batch-by-batch differences. Each export's floor is a forward's extra"
    echo "call and return with as many arguments as it takes."
    echo
    echo "#### 32-bit Windows build, under Wine"
    echo
    say "call overhead under Wine"
    on_one_processor $wine "$windows_bench" calls --calls $calls --repetitions $repetitions
    echo
    echo "#### Native"
    echo
    say "call overhead natively"
    on_one_processor "$native_bench" calls --calls $calls --repetitions $repetitions
    echo
    echo "#### Native, with Google Benchmark"
    echo
    echo "Medians of $gbench_repetitions repetitions, interleaved at random."
    echo
    say "call overhead natively, with Google Benchmark"
    build/native/bin/brenlow_gbench --benchmark_repetitions=$gbench_repetitions
    echo
    echo "#### Native, instructions per call counted by callgrind"
    echo
    echo "$counted_calls calls of each, counted after as many uncounted ones; per call, with the host's loop around it."
    echo
    say "instructions natively, under callgrind"
    valgrind --tool=callgrind --callgrind-out-file="$callgrind/callgrind.out" --log-file="$callgrind/valgrind.log" \
        "$native_bench" instructions "$callgrind/callgrind.out" --calls $counted_calls
    echo
    echo "### Cloud file operations against the bare file system"
    echo
    echo "256-byte files in one folder of the user's cloud storage, already holding the number of files shown;"
    echo "medians over $rounds rounds, each filling a fresh folder of ($(echo "$files" | sed 's/,/, /g')) files"
    echo "in turn and taking ($(echo "$samples" | sed 's/,/, /g')) samples there, the emulation (through the"
    echo "module) and the bare file system in turns. Bare: a temporary file beside the target, flushed,"
    echo "renamed over it, the folder synced; fopen and fread; one stat; remove, the folder synced."
    echo
    echo "#### 32-bit Windows build, under Wine"
    echo
    say "file operations under Wine (a few minutes)"
    $wine "$windows_bench" files --files $files --samples $samples --rounds $rounds
    echo
    echo "#### Native"
    echo
    say "file operations natively"
    "$native_bench" files --files $files --samples $samples --rounds $rounds
    echo
    echo "Load average (1, 5, 15 minutes) as the run ended: $(cut -d ' ' -f 1-3 /proc/loadavg)"
} >"$results"
cat "$results"
say "written to $results"
