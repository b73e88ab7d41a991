#!/bin/sh
# Installs what building and testing Brenlow needs on Debian 12, and only what
# is missing: CMake, Ninja, g++, GoogleTest's sources, the MinGW-w64 i686
# compilers, and Wine with its 32-bit half (which needs the i386 architecture).
set -eu

packages="cmake ninja-build g++ googletest g++-mingw-w64-i686-posix wine wine32:i386"

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

echo "setup: installing:$missing"
if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg >/dev/null 2>&1; then
    echo "setup: error: no apt-get here; this needs Debian 12 (or install by hand:$missing)" >&2
    exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "setup: error: installing packages needs root; run this as root (or install by hand:$missing)" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
apt-get update -q
# shellcheck disable=SC2086  # the list is meant to split into words
apt-get install -y -q --no-install-recommends $missing
