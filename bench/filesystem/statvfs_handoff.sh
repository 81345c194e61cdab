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
# The gate file never exists, so every statfs answers at once.
exec bash "$(dirname "$0")/../../tests/fixtures/fuse-gate/with-gate.sh" "$fixture" open \
  sh -c '"$0" "$QZR_GATE_MOUNT" "$1"' "$harness" "$rounds"
