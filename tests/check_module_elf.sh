#!/bin/sh
# check_module_elf.sh READELF MODULE EXPORTS IMPORTS
# Reads libBrenlow.so's dynamic section, symbols and program headers with
# readelf and fails on any departure from its binary contract: it defines the
# twelve functions of EXPORTS (module/Brenlow.def) and no other dynamic
# symbol, needs libsteam_api.so alone and imports from it the five functions of
# IMPORTS (module/steam_api.def), none of them weak; nothing runs on load (no
# DT_INIT, DT_FINI nor init or fini arrays); it finds that library in its own
# folder before LD_LIBRARY_PATH (a DT_RPATH of $ORIGIN alone, and no
# DT_RUNPATH, with which the loader would ignore the DT_RPATH and search
# LD_LIBRARY_PATH first); no TLS, no text relocations, full RELRO (BIND_NOW),
# a stack that is not executable, and a build id.
set -u
readelf=$1 module=$2 exports=$3 imports=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }
expect_lines() { # what, expected (sorted, one a line), actual (sorted)
    if [ "$2" = "$3" ]; then pass "$1"; else
        fail "$1"
        echo "$2" | grep -vxF -e "$3" -e "" | sed 's/^/  missing:    /'
        echo "$3" | grep -vxF -e "$2" -e "" | sed 's/^/  unexpected: /'
    fi
}
# The names a .def file lists under EXPORTS, sorted.
listed() { awk '/^EXPORTS/ {on=1; next} on && /^[[:space:]]+[A-Za-z_]/ {print $1}' "$1" | sort; }

header=$("$readelf" -hW "$module") || { echo "cannot read $module"; exit 1; }
dynamic=$("$readelf" -dW "$module") || exit 1
symbols=$("$readelf" --dyn-syms -W "$module") || exit 1
segments=$("$readelf" -lW "$module") || exit 1
notes=$("$readelf" -nW "$module") || exit 1

echo "$header" | grep -Eq '^ *Class: +ELF64$' && echo "$header" | grep -Eq '^ *Machine: +Advanced Micro Devices X86-64$' &&
    pass "x86-64 ELF" || fail "not an x86-64 ELF"
echo "$header" | grep -Eq '^ *Type: +DYN ' && pass "a shared object" || fail "not a shared object"

# readelf --dyn-syms: Num: Value Size Type Bind Vis Ndx Name (row 0 is the
# null symbol).
rows=$(echo "$symbols" | awk '$1 ~ /^[0-9]+:$/ && $1 != "0:" && NF >= 8')
defined=$(echo "$rows" | awk '$7 != "UND" {print $5, $4, $6, $8}' | sort)
expect_lines "defines the twelve exports, global default functions, and nothing else" \
    "$(listed "$exports" | sed 's/^/GLOBAL FUNC DEFAULT /' | sort)" "$defined"
undefined=$(echo "$rows" | awk '$7 == "UND" {print $5, $8}' | sort -k2)
expect_lines "imports exactly the five platform functions, none of them weak" \
    "$(listed "$imports" | sed 's/^/GLOBAL /' | sort -k2)" "$undefined"

needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort)
expect_lines "needs libsteam_api.so alone" "libsteam_api.so" "$needed"

search=$(echo "$dynamic" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]$/\1 \2/p')
expect_lines "finds libsteam_api.so beside itself first (DT_RPATH \$ORIGIN, no DT_RUNPATH)" \
    'RPATH $ORIGIN' "$search"

tags=$(echo "$dynamic" | sed -n 's/^ *0x[0-9a-f]* (\([A-Z_0-9]*\)).*/\1/p')
runs=$(echo "$tags" | grep -xE 'INIT|FINI|INIT_ARRAY(SZ)?|FINI_ARRAY(SZ)?|PREINIT_ARRAY(SZ)?' | sort)
expect_lines "nothing runs on load or unload (no DT_INIT, DT_FINI, init or fini arrays)" "" "$runs"

echo "$segments" | grep -Eq '^ *TLS ' || echo "$dynamic" | grep -q 'STATIC_TLS' &&
    fail "has thread-local storage" || pass "no TLS"
echo "$tags" | grep -qx TEXTREL || echo "$dynamic" | grep -Eq '\(FLAGS\).*TEXTREL' &&
    fail "has text relocations" || pass "no text relocations"
echo "$segments" | grep -Eq '^ *GNU_RELRO ' && pass "RELRO" || fail "no RELRO segment"
echo "$dynamic" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' && pass "bound at load (BIND_NOW)" ||
    fail "bound lazily: no BIND_NOW, so the GOT stays writable"
# The stack's segment, by its flags: RW, never E; with none, the loader
# makes the stack executable.
stack=$(echo "$segments" | awk '$1 == "GNU_STACK" {print $(NF - 1)}')
case $stack in
RW) pass "stack not executable" ;;
"") fail "no GNU_STACK segment: the stack is executable" ;;
*) fail "stack is executable ($stack)" ;;
esac
echo "$notes" | grep -q 'NT_GNU_BUILD_ID' && pass "build id" || fail "no build id"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed for $module"
    exit 1
fi
echo "binary contract holds for $module"
