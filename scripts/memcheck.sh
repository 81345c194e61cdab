#!/usr/bin/env bash
# Runs every C++ test binary of the default build under valgrind's memcheck. Fails on any memory
# error and on any leak that is definitely or possibly lost; what stays reachable at exit is the
# process-wide tables the libraries keep by design (the interface and disk tables, the CRC table).
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null
status=0
# Valgrind runs one thread at a time, so the timed cases of many threads (the interface and disk
# tables under concurrent callers) prove nothing here and can crawl for minutes; AddressSanitizer
# and ThreadSanitizer run them. The test programs' operator new is theirs (nouserintercepts), so
# the allocation sweeps count here what they count in the other builds.
skip='-DiskThreads.*:Concurrent.*'
for t in build/bin/*_test; do
  [ -x "$t" ] || continue
  printf '%-40s ' "${t##*/}"
  log=$(mktemp)
  if QZR_TRACE_LEVEL=off valgrind --quiet --error-exitcode=99 --leak-check=full \
       --show-leak-kinds=definite,possible --errors-for-leak-kinds=definite,possible \
       --child-silent-after-fork=yes --soname-synonyms=somalloc=nouserintercepts \
       --suppressions=tests/valgrind.supp "$t" --gtest_brief=1 --gtest_filter="$skip" \
       > "$log" 2>&1; then
    echo "clean"
  else
    echo "FAILED"
    tail -40 "$log"
    status=1
  fi
  rm -f "$log"
done
exit $status
