#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGS...]   runs a Windows program under Wine
# wine-run.sh PREFIX --start             makes the prefix and keeps one wineserver up
# wine-run.sh PREFIX --stop              ends that wineserver
# wine-run.sh PREFIX --environment       prints what it sets for Wine, a NAME=value a line
# Wine's debug chatter is off and it is kept from offering Mono and Gecko, and
# from writing menu entries. Its home is PREFIX/home, not the user's: Wine
# writes desktop files, icons and MIME types under HOME and XDG_*, and links
# the Windows user's folders to the folders there.
#
# Under load Wine sometimes cannot start a program at all: its start.exe
# answers 1 and says why on standard output ("Application could not be
# started, ..." and "ShellExecuteEx failed: ..."), and the program never ran.
# That start, and only that, is tried again, as often and as far apart as
# start-retry.sh beside this script says; whatever else comes back is the
# program's answer, the first time. Its standard output and error are held
# until it ends, so that a refused start can be told by Wine's own message
# and left out of them, and are then passed on unchanged.
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$prefix/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache" \
    XDG_STATE_HOME="$HOME/.local/state"
case "$1" in
--environment)
    for name in WINEPREFIX WINEDEBUG WINEDLLOVERRIDES HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME \
        XDG_STATE_HOME; do
        printf '%s=%s\n' "$name" "$(printenv "$name")"
    done
    exit 0
    ;;
--start)
    # Wine's servers and services outlive this script; they must not hold on
    # to its output, or whoever reads it (ctest) waits for them forever.
    mkdir -p "$HOME"
    wineserver -k >/dev/null 2>&1 </dev/null
    wineserver -p >/dev/null 2>&1 </dev/null || exit 1
    exec wine wineboot --init >/dev/null 2>&1 </dev/null
    ;;
--stop)
    exec wineserver -k
    ;;
esac

mkdir -p "$HOME" || exit 1
. "$(dirname "$0")/start-retry.sh"
output=$(mktemp) && errors=$(mktemp) || exit 1
trap 'rm -f "$output" "$errors"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
try=1
while :; do
    status=0
    wine "$@" >"$output" 2>"$errors" || status=$?
    if [ "$status" -ne 1 ] || [ "$try" -ge "$start_tries" ] || ! grep -q 'ShellExecuteEx failed' "$output" "$errors"; then
        cat "$output"
        cat "$errors" >&2
        exit "$status"
    fi
    refusal=$(cat "$output" "$errors" | grep 'ShellExecuteEx failed' | head -n 1 | tr -d '\r')
    try=$((try + 1))
    echo "wine-run.sh: Wine could not start $1 ($refusal); trying again in $start_pause s ($try of $start_tries)" >&2
    sleep "$start_pause"
done
