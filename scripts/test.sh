#!/usr/bin/env bash
# Runs every test: the host build (C++ tests, export checks, JVM tests on every installed JDK)
# the C++ tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and the 32-bit
# big-endian PowerPC cross build with its C++ tests under qemu.
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
status=0
for preset in default asan ppc; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs" 2>&1 | grep -E 'warning|error' && { echo "the $preset build warned"; status=1; }
  ctest --preset "$preset" -j"$jobs" || status=1
done
exit $status
