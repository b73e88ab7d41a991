#!/bin/sh
# Sets up, builds and runs every test: the 32-bit build under Wine, the native
# build plain, with AddressSanitizer and UndefinedBehaviorSanitizer, and with
# ThreadSanitizer, then the fuzzer for a minute.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake --workflow --preset windows
cmake --workflow --preset native
cmake --workflow --preset native-sanitize
cmake --workflow --preset native-tsan
cmake --workflow --preset native-fuzz
