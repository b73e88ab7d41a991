#!/bin/sh
# Sets up, builds and runs every test: the 32-bit build under Wine, the module
# built in Microsoft's ABI under Wine with the same suite, the same two for
# 64-bit under 64-bit Wine, each of the four ending in its package's ZIP, then
# the native builds, plain, with AddressSanitizer and
# UndefinedBehaviorSanitizer, and with ThreadSanitizer, then the fuzzer for a
# minute, then the macOS build (a universal module read from its files).
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
# Everything the tests run in is installed now: a missing one is a fault.
export BRENLOW_REQUIRE_ENGINES=ON
cmake --workflow --preset windows
cmake --workflow --preset windows-msvc
cmake --workflow --preset windows64
cmake --workflow --preset windows64-msvc
cmake --workflow --preset native
cmake --workflow --preset native-sanitize
cmake --workflow --preset native-tsan
cmake --workflow --preset native-fuzz
# macOS from Linux: built and checked from its files alone.
cmake --workflow --preset macos
