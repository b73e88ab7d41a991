#!/bin/sh
# The code's own checks, each failing on a finding: every C and C++ source laid
# out as .clang-format says, then clang-tidy (.clang-tidy) and cppcheck on the
# project's sources as the native build compiles them. GoogleTest is not ours
# and is not checked. Runs them all and answers nonzero if any found something.
set -eu
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-6}
status=0

sources=$(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print | sort)

echo "--- clang-format"
for source in $sources; do
    clang-format "$source" | diff -u "$source" - || status=1
done

echo "--- clang-tidy"
# The native preset writes the compile database; configuring again is cheap
# and makes it there from a fresh clone too.
cmake --preset native >/dev/null
database=$(mktemp -d)
trap 'rm -rf "$database"' EXIT
# The local platform's -fno-gnu-unique is GCC's alone; clang's front end
# rejects it, and it changes nothing a check looks at.
sed 's/ -fno-gnu-unique//g' build/native/compile_commands.json >"$database/compile_commands.json"
units=$(python3 -c '
import json, sys
root = sys.argv[1] + "/"
units = {entry["file"] for entry in json.load(open(sys.argv[2]))}
print("\n".join(sorted(unit for unit in units if unit.startswith(root))))
' "$root" "$database/compile_commands.json")
echo "$units" | xargs -P "$jobs" -n 1 clang-tidy -p "$database" --quiet \
    --header-filter="^$root/(include|src|localsteam|tests|examples)/" || status=1

echo "--- cppcheck"
# Off, and why: unusedStructMember takes the members of GoogleTest's case
# structs, read through GetParam(), for unused; assignmentInCondition takes a
# declaration in a condition (if (const auto &x = ...)) for an assignment, and
# -Wall warns of a real one; useStlAlgorithm would turn early-return loops
# into algorithm calls that read no plainer. missingIncludeSystem: the
# system's headers are the compiler's business, not cppcheck's.
# shadowFunction in the sample host: it names each bound pointer after the
# export it holds, so that its calls read as a host's calls do.
cppcheck --project="$database/compile_commands.json" -i/usr/src/googletest --library=googletest \
    --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 \
    --suppress=unusedStructMember --suppress=assignmentInCondition --suppress=useStlAlgorithm \
    --suppress=missingIncludeSystem --suppress=unmatchedSuppression \
    --suppress='shadowFunction:*/examples/sample_host.c' \
    -j "$jobs" --quiet || status=1

[ "$status" -eq 0 ] && echo "--- sources clean"
exit $status
