#!/usr/bin/env bash
# Runs the test command in a private mount namespace, with fixture trees of /proc on a tmpfs of
# its own (QZR_PROC_FIXTURES) that the test binds over the real /proc for the length of a walk.
# The walk's tree is made by tests/fixtures/process-walk.sh, as the C++ tests make theirs.
# Needs root; skips (77) without it.
set -eu
[ "$(id -u)" = 0 ] || { echo "skipped: needs root for a private mount namespace"; exit 77; }
src=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
trap 'rmdir "$work"' EXIT
unshare -m --propagation private bash -c '
  set -eu
  src=$1 work=$2
  shift 2
  mount -t tmpfs -o size=512m qzr-proc-fixtures "$work"
  sh "$src/tests/fixtures/process-walk.sh" "$work/walk"
  # Failures only: the walk of the large table would write two detail records per entry.
  export QZR_PROC_FIXTURES=$work QZR_TRACE_LEVEL=1
  "$@"' bash "$src" "$work" "$@"
