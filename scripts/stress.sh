#!/bin/sh
# The full load run: 16 host threads each making 100,000 calls through the
# module, in one process and in four processes sharing one data folder,
# natively and in the 32-bit build under Wine. Each run prints its figures.
#
#   sh scripts/stress.sh [native|windows|all] [stress options]
#
# Options go to every run (see tests/stress/stress.cpp), e.g. --calls 10000,
# or --folder /dev/shm for a data folder on a memory file system.
set -eu
cd "$(dirname "$0")/.."
builds=all
case "${1:-}" in native | windows | all) builds=$1; shift ;; esac
sh scripts/setup.sh
status=0

# A Unix folder given to a Windows program: the same folder on Wine's Z: drive.
windows_options() {
    after_folder=""
    for option in "$@"; do
        case "$after_folder$option" in
        yes/*) option="Z:$option" ;;
        esac
        after_folder=""
        [ "$option" = "--folder" ] && after_folder=yes
        printf '%s\n' "$option"
    done
}

run() {
    echo "--- $*"
    "$@" || status=1
}

if [ "$builds" != windows ]; then
    cmake --preset native >/dev/null
    cmake --build --preset native --target brenlow_stress
    run build/native/bin/brenlow_stress --processes 1 "$@"
    run build/native/bin/brenlow_stress --processes 4 "$@"
fi
if [ "$builds" != native ]; then
    cmake --preset windows >/dev/null
    cmake --build --preset windows --target brenlow_stress
    # A Wine prefix of its own, so that a test run at the same time, which
    # restarts the shared one, cannot end this one.
    wine="sh cmake/wine-run.sh $PWD/build/windows/wineprefix-stress"
    $wine --start
    # shellcheck disable=SC2046  # one option a line, none with spaces
    set -- $(windows_options "$@")
    run $wine build/windows/bin/brenlow_stress.exe --processes 1 "$@"
    run $wine build/windows/bin/brenlow_stress.exe --processes 4 "$@"
    $wine --stop
fi
exit $status
