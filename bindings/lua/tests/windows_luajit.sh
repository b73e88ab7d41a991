#!/bin/sh
# windows_luajit.sh build FOLDER REQUIRE
#     Builds LuaJIT for Windows, 32 and 64 bits, from Debian's own luajit
#     source package into FOLDER/win32/luajit.exe and FOLDER/win64/luajit.exe,
#     once: a later run, from any preset, finds FOLDER/luajit.stamp and does
#     nothing. apt works entirely inside FOLDER/apt (its sources, lists and
#     caches), so the system's own apt files stay as they are.
# windows_luajit.sh run FOLDER REQUIRE COMMAND [ARGS...]
#     Runs COMMAND once the build into FOLDER has ended.
# When the source cannot be had, or was not, it skips (77) and says why; with
# REQUIRE ON (BRENLOW_REQUIRE_ENGINES) it fails instead.
set -u
mode=$1 folder=$2 require=${3:-OFF}
shift 3

give_up() {
    case "$require" in
    ON | on | TRUE | true | 1 | YES | yes)
        echo "windows_luajit.sh: $*, and BRENLOW_REQUIRE_ENGINES is on" >&2
        exit 1
        ;;
    esac
    echo "skipping LuaJIT for Windows: $*"
    exit 77
}

fail() {
    echo "windows_luajit.sh: $*" >&2
    exit 1
}

if [ "$mode" = run ]; then
    [ -f "$folder/luajit.stamp" ] || give_up "no LuaJIT for Windows in $folder (bindings.lua.luajit could not build it)"
    exec "$@"
fi

mkdir -p "$folder" || fail "cannot make $folder"
folder=$(cd "$folder" && pwd)
# The four Windows presets may build at once: one builds, the others wait.
exec 9>"$folder/luajit.lock"
flock 9 || fail "cannot lock $folder/luajit.lock"
[ -f "$folder/luajit.stamp" ] && exit 0

for tool in apt-get dpkg-source make gcc i686-w64-mingw32-gcc x86_64-w64-mingw32-gcc; do
    command -v "$tool" >/dev/null 2>&1 || give_up "no $tool here: run sh scripts/setup.sh"
done
# The 32-bit build's host half (its buildvm) must be 32-bit too.
echo 'int main(void) { return 0; }' >"$folder/m32.c"
gcc -m32 -o "$folder/m32" "$folder/m32.c" 2>/dev/null || give_up "gcc -m32 cannot link: install gcc-multilib"

# deb-src lines for the system's own archives, from either form of its sources.
apt=$folder/apt
rm -rf "$apt"
mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" || fail "cannot make $apt"
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$apt/sources.list"
else
    : >"$apt/sources.list"
fi
for sources in /etc/apt/sources.list.d/*.sources; do
    [ -f "$sources" ] || continue
    sed 's/^Types:.*$/Types: deb-src/' "$sources" >"$apt/sources.list.d/$(basename "$sources")"
done
for list in /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$list" >"$apt/sources.list.d/$(basename "$list")"
done
set -- -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/sources.list.d" \
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User=root -q

log=$folder/luajit.log
: >"$log"
apt-get "$@" update >>"$log" 2>&1 || give_up "apt-get update of the deb-src lists failed (see $log)"
source=$folder/source
rm -rf "$source"
mkdir -p "$source"
# apt checks the files against the archive's index; dpkg-source against the
# package's own .dsc.
(cd "$source" && apt-get "$@" source --download-only luajit) >>"$log" 2>&1 ||
    give_up "apt-get source luajit failed (see $log)"
dsc=$(ls "$source"/luajit_*.dsc 2>/dev/null | head -n 1)
[ -n "$dsc" ] || give_up "apt-get source luajit fetched no .dsc (see $log)"
(cd "$source" && dpkg-source -x "$dsc" tree) >>"$log" 2>&1 || fail "dpkg-source -x $dsc failed (see $log)"

build() { # width cross host_cc
    rm -rf "$folder/win$1"
    cp -R "$source/tree" "$folder/win$1.tree" || fail "cannot copy the source"
    make -C "$folder/win$1.tree/src" -j8 CROSS="$2" HOST_CC="$3" TARGET_SYS=Windows BUILDMODE=static \
        >>"$log" 2>&1 || fail "the $1-bit build failed (see $log)"
    mkdir -p "$folder/win$1"
    cp "$folder/win$1.tree/src/luajit.exe" "$folder/win$1/" || fail "no $1-bit luajit.exe"
    rm -rf "$folder/win$1.tree"
}
build 32 i686-w64-mingw32- "gcc -m32"
build 64 x86_64-w64-mingw32- gcc
rm -rf "$source/tree" "$apt" "$folder/m32" "$folder/m32.c"
basename "$dsc" >"$folder/luajit.stamp"
