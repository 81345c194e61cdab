#!/usr/bin/env bash
# check-exports.sh NM LIBRARY EXPECTED: the library's defined dynamic symbols must be exactly the
# names listed in EXPECTED (one a line).
set -eu
nm=$1 lib=$2 want=$3
[ -f "$want" ] || { echo "no list of exports: $want"; exit 1; }
got=$("$nm" -D --defined-only "$lib" | awk 'NF == 3 { print $3 }' | sed 's/@.*//' | sort -u)
exp=$(grep -v '^\s*\(#\|$\)' "$want" | sort -u)
if [ "$got" != "$exp" ]; then
  echo "exports of $lib differ from $want (< expected, > found):"
  diff <(echo "$exp") <(echo "$got") || true
  exit 1
fi
echo "$(echo "$got" | wc -l) exports as listed"
