#!/usr/bin/env bash
# Runs the test command in a private mount namespace with the memory fixture bound over the real
# /proc/meminfo and /proc/vmstat. Needs root; skips (77) without it.
set -eu
[ "$(id -u)" = 0 ] || { echo "skipped: needs root for a private mount namespace"; exit 77; }
fixture=$(cd "$(dirname "$0")/../../../tests/fixtures/memory-full/proc" && pwd)
exec unshare -m --propagation private bash -c '
  set -e
  mount --bind "$0/meminfo" /proc/meminfo
  mount --bind "$0/vmstat" /proc/vmstat
  exec "$@"' "$fixture" "$@"
