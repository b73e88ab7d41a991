#!/bin/sh
# check_module_binary.sh OBJDUMP Brenlow.dll CONFIG
# Reads the built module's PE headers and fails on any departure from its
# binary contract: exactly twelve undecorated exports, exactly five imports
# from steam_api.dll and none from anywhere else, no entry point, no TLS, no
# writable data but the 512-byte folder buffer, ASLR and DEP on, and (in a
# Release build) no symbols or debug information.
set -u
objdump=$1 dll=$2 config=${3:-}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }

headers=$("$objdump" -p "$dll") || { echo "cannot read $dll"; exit 1; }
sections=$("$objdump" -h "$dll") || exit 1

expect_lines() { # what, expected (sorted, one a line), actual
    if [ "$2" = "$3" ]; then pass "$1"; else
        fail "$1"; echo "  expected:"; echo "$2" | sed 's/^/    /'; echo "  found:"; echo "$3" | sed 's/^/    /'
    fi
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

# Sections come as a line of name and size, then a line of flags. The import
# tables are written by the loader, and the version resource is data for the
# system's resource functions (GNU ld marks it writable); everything else
# writable is ours.
writable=$(echo "$sections" | awk '
    /^ *[0-9]+ / {name=$2; size=$3; next}
    name != "" && /ALLOC/ && !/READONLY/ && name != ".idata" && name != ".rsrc" {print name " 0x" size}
    {name=""}')
expect_lines "the only writable data is the 512-byte folder buffer" ".bss 0x00000200" "$writable"
unwanted=$(echo "$sections" | awk '/^ *[0-9]+ / {print $2}' | grep -E '^\.(tls|CRT|ctors|dtors|init_array|eh_frame|pdata|xdata)' || true)
expect_lines "no runtime, TLS, constructor or unwind sections" "" "$unwanted"

if [ "$config" = "Release" ] || [ "$config" = "MinSizeRel" ]; then
    echo "$headers" | grep -q 'symbols stripped' && pass "symbols stripped" || fail "symbols not stripped"
    # The debug information lives in a file of its own. The .gnu_debuglink
    # left in its place holds only that file's name and checksum, no symbols.
    debug=$(echo "$sections" | awk '/^ *[0-9]+ / {print $2}' | grep -E '^\.(debug|zdebug|stab)' || true)
    expect_lines "no debug information inside" "" "$debug"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed for $dll"
    exit 1
fi
echo "binary contract holds for $dll"
