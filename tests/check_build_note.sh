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
# The texts as readelf dumps the section's strings: owner, version, owner, build.
texts=$("$readelf" -p .note.brenlow "$module" 2>/dev/null | sed -n 's/^ *\[ *[0-9a-f]*\]  //p')
expected=$(printf 'Brenlow\n%s\nBrenlow\n%s' "$version" "$build")
if [ "$texts" = "$expected" ]; then pass "it holds version $version and \"$build\""; else
    fail "it holds:"; echo "$texts" | sed 's/^/  /'; echo "expected:"; echo "$expected" | sed 's/^/  /'
fi
if echo "$sections" | grep -q ' \.comment '; then fail "a .comment section is there"; else pass "no .comment"; fi
exit $((failures > 0))
