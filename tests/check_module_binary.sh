#!/bin/sh
# check_module_binary.sh OBJDUMP Brenlow.dll CONFIG
# Reads the built module's PE headers and fails on any departure from its
# binary contract: exactly twelve undecorated exports, exactly five imports
# from steam_api.dll and none from anywhere else, no entry point, no TLS, no
# writable data but the 512-byte folder buffer, ASLR and DEP on, and (in a
# Release build) no symbols and no debug information inside, only the name of
# the file that holds them. It holds for GNU ld's layout (MinGW) and for
# lld-link's (the MSVC ABI) alike.
set -u
objdump=$1 dll=$2 config=${3:-}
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

echo "$headers" | grep -q '^Magic[[:space:]]*010b' && pass "PE32 (32-bit) image" || fail "not a PE32 image"
echo "$sections" | grep -q 'file format pei-i386' && pass "x86 machine" || fail "not an x86 image"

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
expect_lines "imports exactly the five platform functions, from steam_api.dll alone" "$(sort <<NAMES
steam_api.dll: SteamAPI_Init
steam_api.dll: SteamAPI_Shutdown
steam_api.dll: SteamUser
steam_api.dll: SteamUserStats
steam_api.dll: SteamRemoteStorage
NAMES
)" "$imports"

echo "$headers" | grep -Eq '^AddressOfEntryPoint[[:space:]]+0+$' && pass "no entry point" || fail "has an entry point"
echo "$headers" | grep -Eq '^Entry 9 0+ 0+ ' && pass "no TLS directory" || fail "has a TLS directory"
echo "$headers" | grep -Eq '^Entry 3 0+ 0+ ' && pass "no exception directory" || fail "has an exception directory"
echo "$headers" | grep -q 'DYNAMIC_BASE' && pass "DYNAMIC_BASE" || fail "DYNAMIC_BASE not set"
echo "$headers" | grep -q 'NX_COMPAT' && pass "NX_COMPAT" || fail "NX_COMPAT not set"
echo "$headers" | grep -Eq '^Entry 5 0*[1-9a-f][0-9a-f]* ' && pass "base relocations present" || fail "no base relocations"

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
unwanted=$(echo "$sections" | awk '/^ *[0-9]+ / {print $2}' | grep -E '^\.(tls|CRT|ctors|dtors|init_array|eh_frame|pdata|xdata)' || true)
expect_lines "no runtime, TLS, constructor or unwind sections" "" "$unwanted"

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
            "CodeView: $(basename "$dll" .dll).pdb" "$entries"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed for $dll"
    exit 1
fi
echo "binary contract holds for $dll"
