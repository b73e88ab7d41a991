#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGS...]   runs a Windows program under Wine
# wine-run.sh PREFIX --start             makes the prefix and keeps one wineserver up
# wine-run.sh PREFIX --stop              ends that wineserver
# Wine's debug chatter is off and it is kept from offering Mono and Gecko.
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
case "$1" in
--start)
    # Wine's servers and services outlive this script; they must not hold on
    # to its output, or whoever reads it (ctest) waits for them forever.
    mkdir -p "$WINEPREFIX"
    wineserver -k >/dev/null 2>&1 </dev/null
    wineserver -p >/dev/null 2>&1 </dev/null || exit 1
    exec wine wineboot --init >/dev/null 2>&1 </dev/null
    ;;
--stop)
    exec wineserver -k
    ;;
esac
exec wine "$@"
