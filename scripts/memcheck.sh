#!/usr/bin/env bash
# Runs the C++ test programs of the default build under valgrind's memcheck, all but those labelled
# no-memcheck (tests/CMakeLists.txt: the timed cases of many threads). Fails on any memory
# error and on any leak that is definitely or possibly lost; what stays reachable at exit is the
# process-wide tables the libraries keep by design (the interface and disk tables, the CRC table).
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null
status=0
# The programs are picked by label, so a renamed or new one is run unless it is labelled out;
# each C++ test is named after its program. The test programs' operator new is theirs
# (nouserintercepts), so the allocation sweeps count here what they count in the other builds.
tests=$(ctest --test-dir build -N -L '^cpp$' -LE '^no-memcheck$' |
        sed -n 's/^ *Test *#[0-9]*: *//p')
[ -n "$tests" ] || { echo "no C++ tests in build/"; exit 1; }
for name in $tests; do
  t=build/bin/$name
  printf '%-40s ' "$name"
  log=$(mktemp)
  if QZR_TRACE_LEVEL=off valgrind --quiet --error-exitcode=99 --leak-check=full \
       --show-leak-kinds=definite,possible --errors-for-leak-kinds=definite,possible \
       --child-silent-after-fork=yes --soname-synonyms=somalloc=nouserintercepts \
       --suppressions=tests/valgrind.supp "$t" --gtest_brief=1 \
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
