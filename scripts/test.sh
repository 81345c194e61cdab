#!/usr/bin/env bash
# Runs every test: the host build (C++ tests, export checks, JVM tests on every installed JDK),
# the C++ tests again under AddressSanitizer and UndefinedBehaviorSanitizer and under
# ThreadSanitizer (the concurrent cases of the shared tables, CRC table and trace library), the
# 32-bit big-endian PowerPC, 32-bit SPARC and 64-bit ARM cross builds with their C++ tests under
# qemu; the JVM concurrency test against the sanitized libraries; then the C++ tests under
# valgrind's memcheck and every libFuzzer target for a bounded time.
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
jobs=$(nproc)
status=0
passed=0 failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Adds up the last step's log: lines matching $1 passed, lines matching $2 failed. The sum is the
# closing line.
count() {
  passed=$((passed + $(grep -c -E "$1" "$log" || true)))
  failed=$((failed + $(grep -c -E "$2" "$log" || true)))
}
# These presets inherit "checked": a missing test dependency fails the configure, a warning the
# build.
for preset in default asan tsan ppc sparc arm64; do
  echo "=== $preset build"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j"$jobs"; } \
       >"$log" 2>&1; then
    cat "$log"
    echo "the $preset build failed"
    status=1 failed=$((failed + 1))
    continue
  fi
  ctest --preset "$preset" -j"$jobs" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" = 0 ] || status=1
  count ' Passed +[0-9.]+ sec' '\*\*\*(Failed|Exception|Timeout)|Not Run'
done
echo "=== JVM concurrency test against the ASan+UBSan libraries"
bash scripts/jvm-asan.sh 2>&1 | tee "$log"
[ "${PIPESTATUS[0]}" = 0 ] || status=1
count ' clean$' ' FAILED$'
echo "=== C++ tests under valgrind's memcheck"
bash scripts/memcheck.sh 2>&1 | tee "$log"
[ "${PIPESTATUS[0]}" = 0 ] || status=1
count ' clean$' ' FAILED$'
echo "=== fuzzing (${QZR_FUZZ_SECONDS:-20}s a target)"
QZR_FUZZ_SECONDS=${QZR_FUZZ_SECONDS:-20} bash scripts/fuzz.sh 2>&1 | tee "$log"
[ "${PIPESTATUS[0]}" = 0 ] || status=1
count ' executions in ' ' FAILED$'
[ "$status" = 0 ] || [ "$failed" -gt 0 ] || failed=1
echo "all: $passed passed, $failed failed"
exit $status
