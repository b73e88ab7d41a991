#!/bin/sh
# readme_host.sh README COMPILER [ARGS...]
# Compiles the host code of README's first C block as a host would, every
# warning an error, so that the code people paste builds cleanly.
set -eu
readme=$1
shift
code=$(sed -n '/^```c$/,/^```$/p' "$readme" | sed '1d;$d' | sed '/^```/,$d')
[ -n "$code" ] || { echo "no C block in $readme"; exit 1; }
printf '%s\n' "$code" | "$@" -x c -std=c99 -Wall -Wextra -Werror -fsyntax-only -
echo "the host code in $readme compiles without a warning"
