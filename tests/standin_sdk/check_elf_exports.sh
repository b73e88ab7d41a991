#!/bin/sh
# check_elf_exports.sh READELF LIBRARY NAME...
# Fails unless the ELF library's dynamic symbols are exactly the names given,
# each defined there, and it needs no other library: what the stand-in libsteam_api.so must hold, built
# with no runtime as a release's platform library is.
set -u
readelf=$1 library=$2
shift 2
expected=$(printf '%s\n' "$@" | sort)
symbols=$("$readelf" --dyn-syms -W "$library") || { echo "cannot read $library"; exit 1; }
# Num: Value Size Type Bind Vis Ndx Name, each named one listed as its name if
# it is defined, and as "undefined NAME" if not (a weak reference among them).
defined=$(echo "$symbols" | awk '$1 ~ /^[0-9]+:$/ && NF >= 8 { print ($7 == "UND" ? "undefined " : "") $8 }' | sort)
needed=$("$readelf" -d -W "$library" | grep '(NEEDED)')
status=0
if [ "$defined" != "$expected" ]; then
    echo "FAIL: the dynamic symbols are not the names given, each defined"
    echo "$expected" | grep -vxF -e "$defined" | sed 's/^/  missing:    /'
    echo "$defined" | grep -vxF -e "$expected" | sed 's/^/  unexpected: /'
    status=1
fi
if [ -n "$needed" ]; then
    echo "FAIL: needs other libraries"
    echo "$needed" | sed 's/^/  /'
    status=1
fi
[ $status -eq 0 ] && echo "ok: exactly $# names defined, no library needed"
exit $status
