#!/usr/bin/env bash
# Runs the test command in private mount and PID namespaces beside a FUSE file system whose statfs
# waits while a gate file exists (tests/fixtures/fuse-gate): the gate is QZR_GATE_FILE, made
# before the command starts, and the mount QZR_GATE_MOUNT. Whatever the outcome, the gate is
# removed, the mount is dropped and the daemon ends: the shell inside does all three on every
# exit, and the namespaces end with it (every process left in them is killed, the mount goes).
# Needs root and /dev/fuse; skips (77) without them. Fails when the fixture was not built.
set -eu
[ "$(id -u)" = 0 ] || { echo "skipped: needs root for private namespaces"; exit 77; }
[ -c /dev/fuse ] || { echo "skipped: no /dev/fuse"; exit 77; }
fixture=${QZR_BUILD_DIR:?}/bin/qzr-fuse-gate
if [ ! -x "$fixture" ]; then
  echo "qzr-fuse-gate was not built: libfuse3 is missing (scripts/setup.sh --tests installs it)"
  exit 1
fi
work=$(mktemp -d /tmp/qzr-gate-XXXXXX)
trap 'rm -rf "$work"' EXIT
unshare -m -p -f --kill-child --propagation private --mount-proc bash -c '
  set -eu
  w=$1 fixture=$2
  shift 2
  daemon=
  cleanup() {
    rm -f "$w/gate"
    umount -l "$w/mnt" 2>/dev/null || true
    if [ -n "$daemon" ]; then
      kill "$daemon" 2>/dev/null || true
      wait "$daemon" 2>/dev/null || true
    fi
  }
  trap cleanup EXIT
  mkdir "$w/mnt"
  : > "$w/gate"
  "$fixture" "$w/gate" "$w/mnt" -f -o fsname=qzrgate,subtype=qzrgate &
  daemon=$!
  for _ in $(seq 200); do
    grep -q " $w/mnt fuse.qzrgate " /proc/self/mounts && break
    sleep 0.05
  done
  grep -q " $w/mnt fuse.qzrgate " /proc/self/mounts || { echo "the FUSE fixture did not mount"; exit 1; }
  QZR_GATE_FILE=$w/gate QZR_GATE_MOUNT=$w/mnt "$@"' bash "$work" "$fixture" "$@"
