#!/bin/sh
# check_build_note.sh READELF MODULE VERSION PLATFORM_BUILD
# libBrenlow.so says what it was built for in .note.brenlow: an allocated note
# section (which every strip keeps) holding, under the owner Brenlow, the
# version and the text a Windows module's PlatformBuild value carries, each
# once; and it names no compiler: there is no .comment section.
set -u
readelf=$1 module=$2 version=$3 build=$4
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok:   $*"; }

sections=$("$readelf" -S -W "$module") || { echo "cannot read $module"; exit 1; }
# [Nr] Name Type Address Off Size ES Flg ...: the flags of an allocated note hold A.
note=$(echo "$sections" | sed 's/^ *\[ *[0-9]*\] *//' | awk '$1 == ".note.brenlow" { print $2, $7 }')
case $note in
"NOTE "*A*) pass ".note.brenlow is an allocated note section" ;;
*) fail ".note.brenlow is not an allocated note section: '${note:-none}'" ;;
esac
# Each note of the section as owner, type and text, read from readelf's hex
# dump (its string dump would also show header bytes that happen to print).
texts=$("$readelf" -x .note.brenlow "$module" 2>/dev/null | python3 -c '
import sys
# "  0x<address> " and four groups of eight hex digits, then the bytes as text.
data = b"".join(bytes.fromhex(line[13:48]) for line in sys.stdin if line.startswith("  0x"))
while len(data) >= 12:
    name_size, text_size, kind = (int.from_bytes(data[i:i + 4], "little") for i in (0, 4, 8))
    text_at = 12 + (name_size + 3) // 4 * 4
    owner, text = data[12:12 + name_size].rstrip(b"\0"), data[text_at:text_at + text_size].rstrip(b"\0")
    print(owner.decode(), kind, text.decode(errors="replace"))
    data = data[text_at + (text_size + 3) // 4 * 4:]
')
expected=$(printf 'Brenlow 1 %s\nBrenlow 2 %s' "$version" "$build")
if [ "$texts" = "$expected" ]; then pass "it holds version $version and \"$build\""; else
    fail "it holds:"; echo "$texts" | sed 's/^/  /'; echo "expected:"; echo "$expected" | sed 's/^/  /'
fi
if echo "$sections" | grep -q ' \.comment '; then fail "a .comment section is there"; else pass "no .comment"; fi
exit $((failures > 0))
