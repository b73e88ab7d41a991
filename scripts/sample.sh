#!/bin/sh
# The main job: set up, build the 32-bit module and the local platform, and run
# the sample host through one session under Wine.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh
cmake --preset windows
cmake --build --preset windows --target sample_host
wine="sh cmake/wine-run.sh $PWD/build/windows/wineprefix"
$wine --start
echo "--- sample_host: Brenlow.dll over the local steam_api.dll"
status=0
$wine build/windows/bin/sample_host.exe || status=$?
$wine --stop
exit $status
