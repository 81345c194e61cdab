#!/usr/bin/env bash
# Runs the test command in a private mount namespace, with fixture trees of /proc on a tmpfs of
# its own (QZR_PROC_FIXTURES) that the test binds over the real /proc for the length of a walk.
# The tree of tests/fixtures/process-walk gets here the files that need bytes of their own.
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
  tree=$work/walk
  cp -a "$src/tests/fixtures/process-walk" "$tree"
  printf "/sbin/init\0splash\0" > "$tree/proc/1/cmdline"
  printf "./a b) (c\0" > "$tree/proc/400/cmdline"
  printf "./odd\0\0--flag\0\xff\xfe caf\xc3\xa9 \xf0\x9f\x98\x80\0\0" > "$tree/proc/401/cmdline"
  mkdir "$tree/proc/401/fd"
  ln -s "$(printf "/tmp/out \xff.log")" "$tree/proc/401/fd/2"
  # Failures only: the walk of the large table would write two detail records per entry.
  export QZR_PROC_FIXTURES=$work QZR_TRACE_LEVEL=1
  "$@"' bash "$src" "$work" "$@"
