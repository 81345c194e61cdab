#!/usr/bin/env bash
# Runs the test command beside a FUSE file system whose statfs waits while a gate file exists,
# the gate closed when the command starts (tests/fixtures/fuse-gate/with-gate.sh: private mount
# and PID namespaces, QZR_GATE_FILE and QZR_GATE_MOUNT, everything undone on every exit). Needs
# root and /dev/fuse; skips (77) without them. Fails when the fixture was not built.
set -eu
[ "$(id -u)" = 0 ] || { echo "skipped: needs root for private namespaces"; exit 77; }
[ -c /dev/fuse ] || { echo "skipped: no /dev/fuse"; exit 77; }
fixture=${QZR_BUILD_DIR:?}/bin/qzr-fuse-gate
if [ ! -x "$fixture" ]; then
  echo "qzr-fuse-gate was not built: libfuse3 is missing (scripts/setup.sh --tests installs it)"
  exit 1
fi
exec bash "$(dirname "$0")/../../../tests/fixtures/fuse-gate/with-gate.sh" "$fixture" closed "$@"
