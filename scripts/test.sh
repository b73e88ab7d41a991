#!/bin/sh
# Sets up, builds and runs every test: the 32-bit and 64-bit builds under Wine,
# then the native build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake --workflow --preset windows
cmake --workflow --preset windows64
cmake --workflow --preset native
cmake --workflow --preset native-sanitize
