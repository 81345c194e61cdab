#!/usr/bin/env bash
# Builds the Release tree (build-bench/) and runs every benchmark: the C++ ones (bench_*) and the
# Java timing loops (classes named *Bench). Each prints its figures beside the floor it is
# measured against, in the same run; a Java timing loop also beside its surface floor, the same
# Java code bound to the libraries of build-bench/surface-floor/ (bench/surface/). Extra
# arguments name benchmarks to run (default: all).
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh
bash scripts/setup.sh --tests
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" >/dev/null
java=${JAVA:-}
[ -n "$java" ] || java=$(qzr_java_home)/bin/java
cp=build-bench/java/qzr-host.jar:build-bench/java/qzr-host-bench.jar
want=("$@")
selected() {
  [ ${#want[@]} -eq 0 ] && return 0
  for w in "${want[@]}"; do [[ "$1" == *"$w"* ]] && return 0; done
  return 1
}
for b in build-bench/bin/bench_*; do
  [ -x "$b" ] || continue
  selected "$(basename "$b")" || continue
  echo "=== $(basename "$b")"
  "$b"
  echo
done
if [ -f build-bench/java/qzr-host-bench.jar ]; then
  for cls in $(unzip -Z1 build-bench/java/qzr-host-bench.jar | grep 'Bench\.class$' | sed 's/\.class$//; s#/#.#g'); do
    selected "$cls" || continue
    echo "=== $cls"
    run=("$java" -Djava.library.path=build-bench/lib -Dqzr.surface=build-bench/surface-floor -cp "$cp" "$cls")
    # A class with a script bench/<area>/<Class>.sh runs inside it (a private namespace, say).
    wrapper=$(ls bench/*/"${cls##*.}".sh 2>/dev/null | head -n1)
    [ -z "$wrapper" ] || run=(bash "$wrapper" "${run[@]}")
    QZR_TRACE_LEVEL=${QZR_TRACE_LEVEL:-1} "${run[@]}"
    echo
  done
fi
