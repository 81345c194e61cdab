#!/usr/bin/env bash
# Runs every test: the host build (C++ tests, export checks, JVM tests on every installed JDK),
# the C++ tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and the 32-bit
# big-endian PowerPC cross build with its C++ tests under qemu; then the C++ tests under valgrind's
# memcheck and every libFuzzer target for a bounded time.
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
echo "=== C++ tests under valgrind's memcheck"
bash scripts/memcheck.sh || status=1
echo "=== fuzzing (${QZR_FUZZ_SECONDS:-20}s a target)"
QZR_FUZZ_SECONDS=${QZR_FUZZ_SECONDS:-20} bash scripts/fuzz.sh || status=1
exit $status
