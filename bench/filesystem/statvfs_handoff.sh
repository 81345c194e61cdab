#!/usr/bin/env bash
# Mounts the FUSE fixture (tests/fixtures/fuse-gate) with its gate open in private mount and PID
# namespaces and runs statvfs_handoff on it. Whatever happens, the mount is dropped and the
# daemon ends; the namespaces end with the run. Needs root and /dev/fuse.
# Usage: statvfs_handoff.sh BUILD_DIR [ROUNDS]
set -eu
build=${1:?usage: statvfs_handoff.sh BUILD_DIR [ROUNDS]}
rounds=${2:-500}
fixture=$build/bin/qzr-fuse-gate
harness=$build/bin/statvfs_handoff
for f in "$fixture" "$harness"; do
  [ -x "$f" ] || { echo "$f was not built"; exit 1; }
done
work=$(mktemp -d /tmp/qzr-handoff-XXXXXX)
trap 'rm -rf "$work"' EXIT
unshare -m -p -f --kill-child --propagation private --mount-proc bash -c '
  set -eu
  w=$1 fixture=$2 harness=$3 rounds=$4
  daemon=
  cleanup() {
    umount -l "$w/mnt" 2>/dev/null || true
    if [ -n "$daemon" ]; then
      kill "$daemon" 2>/dev/null || true
      wait "$daemon" 2>/dev/null || true
    fi
  }
  trap cleanup EXIT
  mkdir "$w/mnt"
  # The gate file never exists, so every statfs answers at once.
  "$fixture" "$w/gate" "$w/mnt" -f -o fsname=qzrgate,subtype=qzrgate &
  daemon=$!
  for _ in $(seq 200); do
    grep -q " $w/mnt fuse.qzrgate " /proc/self/mounts && break
    sleep 0.05
  done
  grep -q " $w/mnt fuse.qzrgate " /proc/self/mounts || { echo "the FUSE fixture did not mount"; exit 1; }
  "$harness" "$w/mnt" "$rounds"' bash "$work" "$fixture" "$harness" "$rounds"
