#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz, clang with ASan and UBSan) and runs each for a
# bounded time (QZR_FUZZ_SECONDS, default 30), seeded with the files that fuzz/<target>.seeds
# names. The targets are those fuzz/CMakeLists.txt lists (build-fuzz/fuzz-targets.txt). Fails on
# any crash, sanitizer report or leak. Extra arguments name targets to run.
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" 2>&1 | grep -E 'warning|error' && { echo "the fuzz build warned"; exit 1; }
seconds=${QZR_FUZZ_SECONDS:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
summary=()
mapfile -t targets < build-fuzz/fuzz-targets.txt
for want in "$@"; do
  [[ " ${targets[*]} " == *" $want "* ]] || { echo "no fuzz target $want (${targets[*]})"; exit 1; }
done
for name in "${targets[@]}"; do
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  bin=build-fuzz/bin/fuzz_$name
  corpus=$work/$name
  mkdir -p "$corpus"
  # Each line of the seeds file is a pattern of files; one that matches none is a mistake.
  while read -r pattern; do
    [ -n "$pattern" ] || continue
    found=0
    for f in $pattern; do
      [ -f "$f" ] || continue
      cp "$f" "$corpus/$(echo "$f" | tr '/' '_')"
      found=1
    done
    [ "$found" = 1 ] || { echo "fuzz/$name.seeds: no file matches $pattern"; exit 1; }
  done < "fuzz/$name.seeds"
  mkdir -p build-fuzz/artifacts
  log=$work/$name.log
  echo "=== fuzz_$name for ${seconds}s ($(ls "$corpus" | wc -l) seeds)"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     QZR_TRACE_LEVEL=off "$bin" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 \
     -max_len=65536 -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ > "$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
    summary+=("$(printf '%-24s %12s executions in %ss' "fuzz_$name" "$runs" "$seconds")")
  else
    echo "fuzz_$name FAILED:"
    tail -60 "$log"
    status=1
    summary+=("$(printf '%-24s FAILED' "fuzz_$name")")
  fi
done
printf '%s\n' "${summary[@]}"
exit $status
