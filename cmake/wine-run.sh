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
    mkdir -p "$WINEPREFIX"
    wineserver -k 2>/dev/null
    wineserver -p || exit 1
    exec wine wineboot --init
    ;;
--stop)
    exec wineserver -k
    ;;
esac
exec wine "$@"
