#!/bin/sh
# Sets up, builds and runs every test: the 32-bit build under Wine, then the
# native build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake --workflow --preset windows
cmake --workflow --preset native
cmake --workflow --preset native-sanitize
