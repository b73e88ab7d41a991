#!/bin/sh
# check_module_binary.sh OBJDUMP MODULE CONFIG [BITS]
# Reads the built module's PE headers and fails on any departure from its
# binary contract: exactly twelve undecorated exports under the module's own
# file name, exactly five imports from the platform library and none from
# anywhere else, no entry point, no TLS, no writable data but the 512-byte
# folder buffer, ASLR and DEP on, and (in a Release build) no symbols and no
# debug information inside, only the name of the file that holds them. BITS
# is 32 (Brenlow.dll, the default) or 64 (Brenlow64.dll beside
# steam_api64.dll, which also keeps unwind data for every export that needs
# it). It holds for GNU ld's layout (MinGW) and for lld-link's (the MSVC ABI)
# alike.
set -u
objdump=$1 dll=$2 config=${3:-} bits=${4:-32}
case $bits in
32) magic=010b format=pei-i386 machine=x86 module=Brenlow.dll platform=steam_api.dll ;;
64) magic=020b format=pei-x86-64 machine=x86-64 module=Brenlow64.dll platform=steam_api64.dll ;;
*) echo "BITS is 32 or 64, not $bits"; exit 2 ;;
esac
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }

headers=$("$objdump" -p "$dll") || { echo "cannot read $dll"; exit 1; }
sections=$("$objdump" -h "$dll") || exit 1

expect_lines() { # what, expected (sorted, one a line), actual (sorted)
    if [ "$2" = "$3" ]; then pass "$1"; else
        fail "$1"
        echo "$2" | grep -vxF -e "$3" -e "" | sed 's/^/  missing:    /'
        echo "$3" | grep -vxF -e "$2" -e "" | sed 's/^/  unexpected: /'
    fi
}

# A little-endian number of $2 bytes at file offset $1, read off the file
# itself: objdump shows neither a section's size in memory nor the symbol table.
field() { od -An -tu"$2" --endian=little -j"$1" -N"$2" "$dll" | tr -d ' '; }
pe=$(field 60 4)
symbol_table=$(field $((pe + 12)) 4) symbol_count=$(field $((pe + 16)) 4)
section_count=$(field $((pe + 6)) 2) optional_header_size=$(field $((pe + 20)) 2)
# One line per section: name, address, size in memory, bytes in the file,
# and whether it is writable.
section_table() {
    i=0
    while [ "$i" -lt "$section_count" ]; do
        at=$((pe + 24 + optional_header_size + 40 * i))
        name=$(dd if="$dll" bs=1 skip="$at" count=8 2>/dev/null | tr -d '\000')
        flags=$(field $((at + 36)) 4)
        echo "$name $(field $((at + 12)) 4) $(field $((at + 8)) 4) $(field $((at + 16)) 4) $((flags >> 31))"
        i=$((i + 1))
    done
}

echo "$headers" | grep -q "^Magic[[:space:]]*$magic" && pass "$bits-bit image (magic $magic)" || fail "not a $bits-bit image"
echo "$sections" | grep -q "file format $format\$" && pass "$machine machine" || fail "not an $machine image"
# A host linked against the import library loads the file named here.
echo "$headers" | grep -Eq "^Name[[:space:]]+[0-9a-f]+ $module\$" && pass "export directory names $module" ||
    fail "export directory does not name $module"

exports=$(echo "$headers" | awk '/^\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^[[:space:]]*\[/ {print $NF; next} on {on=0}' | sort)
expect_lines "exports exactly the twelve names" "$(sort <<NAMES
Tarvik_Init
Tarvik_Shutdown
Tarvik_IsSteamInited
Tarvik_GetUserDataFolder
Tarvik_UnlockAchievement
Tarvik_IsAchievementUnlocked
Tarvik_IsCloudEnabled
Tarvik_WriteFile
Tarvik_ReadFile
Tarvik_DeleteFile
Tarvik_GetFileSize
Tarvik_GetFileTimestamp
NAMES
)" "$exports"

imports=$(echo "$headers" | awk '/DLL Name:/ {dll=$3; next} dll != "" && NF == 0 {dll=""} dll != "" && /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+/ {print dll ": " $NF}' | sort)
expect_lines "imports exactly the five platform functions, from $platform alone" "$(sort <<NAMES
$platform: SteamAPI_Init
$platform: SteamAPI_Shutdown
$platform: SteamUser
$platform: SteamUserStats
$platform: SteamRemoteStorage
NAMES
)" "$imports"

echo "$headers" | grep -Eq '^AddressOfEntryPoint[[:space:]]+0+$' && pass "no entry point" || fail "has an entry point"
echo "$headers" | grep -Eq '^Entry 9 0+ 0+ ' && pass "no TLS directory" || fail "has a TLS directory"
echo "$headers" | grep -q 'DYNAMIC_BASE' && pass "DYNAMIC_BASE" || fail "DYNAMIC_BASE not set"
echo "$headers" | grep -q 'NX_COMPAT' && pass "NX_COMPAT" || fail "NX_COMPAT not set"
unwind_sections='|pdata|xdata'
if [ "$bits" = 32 ]; then
    echo "$headers" | grep -Eq '^Entry 3 0+ 0+ ' && pass "no exception directory" || fail "has an exception directory"
    echo "$headers" | grep -Eq '^Entry 5 0*[1-9a-f][0-9a-f]* ' && pass "base relocations present" || fail "no base relocations"
else
    echo "$headers" | grep -q 'HIGH_ENTROPY_VA' && pass "HIGH_ENTROPY_VA" || fail "HIGH_ENTROPY_VA not set"
    # x86-64 code addresses its data relative to itself, so there may be
    # nothing to relocate; the image must only not forbid moving it.
    echo "$headers" | grep -q 'relocations stripped' && fail "marked as not relocatable" || pass "relocatable"
    unwind_sections=''

    # x86-64 Windows unwinds a frame only through its entry in the exception
    # directory. An export whose first instruction is its jump or return never
    # moves the stack and needs none; every other one must have one.
    base=$(echo "$headers" | awk '/^ImageBase/ {print $2}')
    functions=$(echo "$headers" | awk '/^The Function Table/ {on=1; next}
        on && /^ *[0-9a-f]+:[[:space:]]+[0-9a-f]+ [0-9a-f]+ [0-9a-f]+$/ {print $2, $3; next}
        on && NF == 0 {exit}')
    exports_at=$(echo "$headers" | awk '
        /^Export Address Table --/ {table="address"; next}
        /^\[Ordinal\/Name Pointer\] Table/ {table="name"; next}
        NF == 0 {table=""}
        table == "address" && /Export RVA/ {gsub(/[][]/, " "); rva[$1]=$4}
        table == "name" && /^[[:space:]]*\[/ {gsub(/[][]/, " "); print rva[$1], $2}')
    unwinding=$(echo "$exports_at" | while read -r rva name; do
        [ -n "$rva" ] || continue
        at=$((0x$base + 0x$rva))
        covered=$(echo "$functions" | while read -r begin end; do
            [ -n "$begin" ] && [ $((0x$begin)) -le $at ] && [ $at -lt $((0x$end)) ] && echo yes && break
        done)
        if [ -n "$covered" ]; then echo "$name"; continue; fi
        first=$("$objdump" -d --no-show-raw-insn --start-address=$at --stop-address=$((at + 16)) "$dll" |
            awk -F '\t' '/^ *[0-9a-f]+:/ {sub(/^rex[.A-Z]* /, "", $2); print $2; exit}')
        case $first in jmp* | ret*) echo "$name (a leaf)" ;; *) echo "$name lacks it, yet starts: $first" ;; esac
    done | sort)
    leaves=$(echo "$unwinding" | sed -n 's/ (a leaf)$//p' | paste -s -d ' ' -)
    if [ "$(echo "$unwinding" | grep -c .)" -ne 12 ]; then
        fail "cannot find the twelve exports' addresses"
    else
        expect_lines "unwind data for every export that moves the stack (leaves: ${leaves:-none})" "" \
            "$(echo "$unwinding" | grep ' lacks it' || true)"
    fi
fi

# The import address table is written by the loader, and the version resource
# is data for the system's resource functions (GNU ld marks it writable);
# everything else writable is ours. GNU ld gives the buffer a .bss of its own
# and the import tables a writable .idata; lld-link merges the buffer into a
# .data that has no bytes in the file and keeps the import tables read-only.
# So the writable sections are counted by their size in memory, whatever their
# names, less those that hold the import address table or the resources.
directory() { echo "$headers" | awk -v entry="$1" '$1 == "Entry" && $2 == entry {print $3}'; }
import_table=$(directory c) resources=$(directory 2)
writable=$(section_table | awk -v iat=$((0x${import_table:-0})) -v rsrc=$((0x${resources:-0})) '
    function holds(address) { return address != 0 && address >= $2 && address < $2 + $3 }
    $5 == 1 && !holds(iat) && !holds(rsrc) {memory += $3; file += $4}
    END {printf "%d bytes in memory, %d in the file\n", memory, file}')
expect_lines "the only writable data is the 512-byte folder buffer, zero at load" \
    "512 bytes in memory, 0 in the file" "$writable"
unwanted=$(echo "$sections" | awk '/^ *[0-9]+ / {print $2}' | grep -E "^\\.(tls|CRT|ctors|dtors|init_array|eh_frame$unwind_sections)" || true)
expect_lines "no runtime, TLS or constructor sections, nor unwind data of no use here" "" "$unwanted"

# Stripped means no symbol table and no debug information inside (lld-link
# sets no "symbols stripped" flag, having no symbols to strip), only the name
# of the file that holds it: MinGW's .gnu_debuglink (that file's name and
# checksum, in a section of its own), or lld-link's debug directory, which may
# hold one CodeView record and nothing else: the PDB's GUID and age, by which
# debuggers and symbol servers match it, and its file name without the build
# machine's path.
if [ "$config" = "Release" ] || [ "$config" = "MinSizeRel" ]; then
    [ "$symbol_count" -eq 0 ] && pass "no symbols" || fail "has $symbol_count symbols"
    # GNU's tools name a section of more than eight characters (.gnu_debuglink)
    # by an offset into the string table that follows the symbols; with none,
    # that table may hold the long section names and nothing else.
    strings=""
    if [ "$symbol_table" -ne 0 ]; then
        at=$((symbol_table + 18 * symbol_count))
        strings=$(dd if="$dll" bs=1 skip=$((at + 4)) count=$(($(field "$at" 4) - 4)) 2>/dev/null | tr '\000' '\n' | sort)
    fi
    long_names=$(echo "$sections" | awk '/^ *[0-9]+ / && length($2) > 8 {print $2}' | sort)
    expect_lines "no symbol table, at most the long section names" "$long_names" "$strings"
    debug=$(echo "$sections" | awk '/^ *[0-9]+ / {print $2}' | grep -E '^\.(debug|zdebug|stab)' || true)
    expect_lines "no debug sections" "" "$debug"
    if echo "$headers" | grep -Eq '^Entry 6 0+ 0+ '; then
        pass "no debug directory"
    else
        # Each entry is a line of its type, and a CodeView one a line more
        # that ends in the PDB's name.
        entries=$(echo "$headers" | awk '
            /^Type +Size +Rva +Offset/ {on=1; next}
            on && /^ *[0-9]+ / {if (type != "") print type; type=$2; next}
            on && /^\(format RSDS / {sub(/^.* pdb /, ""); sub(/\)$/, ""); print type ": " $0; type=""; next}
            on && NF == 0 {if (type != "") print type; type=""; on=0}')
        expect_lines "the debug directory names only the PDB, by its file name" \
            "CodeView: ${module%.dll}.pdb" "$entries"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed for $dll"
    exit 1
fi
echo "binary contract holds for $dll"
