#!/bin/sh
# love.sh KIND LOVE GAME BINDING MODULE PLATFORM DECOY_MODULE DECOY_PLATFORM WORK SEARCH_PATH
#     Runs the LÖVE game in GAME (conf.lua and main.lua) with BINDING
#     (brenlow.lua) as a game ships it, in WORK/KIND made anew:
#       folder   love game/, with the binding, MODULE and PLATFORM inside
#       archive  love game.love, with MODULE and PLATFORM beside the archive
#       fused    game, LOVE with game.love appended, the pair beside it
#     started from a working folder that holds the decoys, with SEARCH_PATH
#     (folders of decoys) as LD_LIBRARY_PATH, and HOME, XDG_RUNTIME_DIR and
#     LOCALSTEAM_HOME inside WORK/KIND. Its status is the game's.
set -eu
kind=$1 love=$2 game=$3 binding=$4 module=$5 platform=$6 decoy_module=$7 decoy_platform=$8 work=$9
shift 9
search_path=$1
root=$work/$kind
rm -rf "$root"
mkdir -p "$root/home" "$root/runtime" "$root/localsteam" "$root/elsewhere" "$root/files"
chmod 700 "$root/runtime"
printf 'ACH_WIN\n' >"$root/localsteam/achievements.txt"
cp "$decoy_module" "$decoy_platform" "$root/elsewhere/"
cp "$game/conf.lua" "$game/main.lua" "$binding" "$root/files/"

# The game's own files as one archive, its native pair beside it.
pack() {
    (cd "$root/files" && python3 -m zipfile -c "$root/game.love" conf.lua main.lua brenlow.lua)
    cp "$module" "$platform" "$root/"
}
case "$kind" in
folder)
    mv "$root/files" "$root/game"
    cp "$module" "$platform" "$root/game/"
    set -- "$love" "$root/game"
    expected=$root/game/$(basename "$module")
    ;;
archive)
    pack
    set -- "$love" "$root/game.love"
    expected=$root/$(basename "$module")
    ;;
fused)
    pack
    cat "$love" "$root/game.love" >"$root/game"
    chmod 755 "$root/game"
    rm "$root/game.love"
    set -- "$root/game"
    expected=$root/$(basename "$module")
    ;;
*)
    echo "love.sh: no such kind: $kind" >&2
    exit 2
    ;;
esac
cd "$root/elsewhere"
HOME=$root/home XDG_RUNTIME_DIR=$root/runtime LOCALSTEAM_HOME=$root/localsteam \
    LD_LIBRARY_PATH=$search_path BRENLOW_EXPECTED_MODULE=$expected exec "$@"
