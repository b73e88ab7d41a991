#!/bin/sh
# stamp.sh FOLDER SOURCE NPM
#     packages.sh fetch from SOURCE's lockfile into FOLDER made anew, three
#     times: the second fetch trusts the first's stamp and fetches nothing;
#     with koffi then removed from the folder, the third does not trust it, and
#     fetches koffi again. Skips (77) as packages.sh does.
set -u
folder=$1 source=$2 npm=$3
here=$(cd "$(dirname "$0")" && pwd)
packages="$folder/packages" log="$folder/fetch.log"
rm -rf "$folder" && mkdir -p "$folder" || exit 1

fail() {
    echo "stamp.sh: $*" >&2
    exit 1
}

fetch() {
    sh "$here/packages.sh" fetch "$packages" "$source" "$npm" >"$log" 2>&1
    status=$?
    cat "$log"
    [ "$status" -eq 77 ] && exit 77
    [ "$status" -eq 0 ] || fail "the fetch into $packages failed"
}

fetch
fetch
grep -q 'nothing to fetch' "$log" || fail "a fetch with every package in place fetched again"
rm -rf "$packages/node_modules/koffi"
fetch
grep -q 'nothing to fetch' "$log" && fail "the stamp was trusted with koffi removed from $packages"
[ -d "$packages/node_modules/koffi" ] || fail "the fetch did not put koffi back into $packages"
echo "stamp.sh: the stamp holds only while every package is in place, as it should"
