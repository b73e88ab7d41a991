#!/bin/sh
# two_prefixes.sh WINE_RUN PREFIX_A PREFIX_B WORKER
# Two Windows processes on one data folder, each in a Wine prefix of its own
# (as two machines sharing a folder would be): both write one file, over and
# over, and read it back. Each is the first process of a fresh wineserver, so
# both have the same process id, which must not make their temporary files
# meet. Every write must answer true, every read find one whole write, and no
# temporary file may be left.
set -eu
wine_run=$1 prefix_a=$2 prefix_b=$3 worker=$4

for prefix in "$prefix_a" "$prefix_b"; do
    if [ ! -f "$prefix/system.reg" ]; then
        sh "$wine_run" "$prefix" --start &
    fi
done
wait
for prefix in "$prefix_a" "$prefix_b"; do
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$prefix" wineserver -w 2>/dev/null || true
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
LOCALSTEAM_HOME="Z:$(printf '%s' "$home" | tr / '\\')"
export LOCALSTEAM_HOME

status=0
sh "$wine_run" "$prefix_a" "$worker" hammer shared.sav 60 one & one=$!
sh "$wine_run" "$prefix_b" "$worker" hammer shared.sav 60 two & two=$!
wait $one || status=1
wait $two || status=1

left=$(find "$home" -name '.localsteam-*')
if [ -n "$left" ]; then
    echo "temporary files left: $left"
    status=1
fi
for prefix in "$prefix_a" "$prefix_b"; do
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
done
exit $status
