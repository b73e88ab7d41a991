#!/bin/sh
# Installs what building and testing Brenlow needs on Debian 12, and only what
# is missing.
set -eu

# Native builds and tests, benchmarks, valgrind and the source checks.
packages="cmake ninja-build g++ googletest libbenchmark-dev valgrind python3 zip"
# strace, for the test that reads the order of a write's system calls.
packages="$packages strace"
packages="$packages clang-format clang-tidy cppcheck"
# The Windows builds: MinGW-w64 for 32 and 64 bits, clang-cl with lld-link
# and LLVM's tools for the MSVC ABI, libFuzzer and the sanitizers' runtimes.
packages="$packages g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix"
packages="$packages clang lld llvm clang-tools libclang-rt-14-dev"
# Wine with its 32-bit half (which needs the i386 architecture) and its 64-bit one.
packages="$packages wine wine32:i386 wine64"
# Mono, for the C# binding's test.
packages="$packages mono-mcs mono-runtime"
# LuaJIT, for the Lua binding's test; LÖVE and Ren'Py, the engines it and the
# Python binding are tried in; gcc-multilib and dpkg-dev, to build LuaJIT for
# Windows from Debian's own source package (its 32-bit build runs a 32-bit
# host compiler).
packages="$packages luajit love renpy gcc-multilib dpkg-dev"
# Node.js and npm, for the Node.js binding's test, each only where it is
# missing: a Node.js of another packaging (which brings its own npm) conflicts
# with Debian's npm.
command -v node >/dev/null 2>&1 || packages="$packages nodejs"
command -v npm >/dev/null 2>&1 || packages="$packages npm"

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
