#!/usr/bin/env bash
# Runs the JVM concurrency test (every library from several threads, then all at once) against the
# AddressSanitizer and UndefinedBehaviorSanitizer build of the libraries (build-asan/), with the
# sanitizer runtimes preloaded into the JVM and -Xcheck:jni as in every JVM test. Needs the
# default build (the test jar) and the asan build. The JVM takes its own faults (implicit null
# checks, safepoint polls) through SIGSEGV and SIGBUS, so those signals stay the JVM's; what the
# JVM itself keeps until exit is not leak-checked.
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh
java=$(qzr_java_home)/bin/java
cp=build/java/qzr-host.jar:build/java/qzr-host-tests.jar
for f in build/java/qzr-host-tests.jar build-asan/lib/libQZRNetworkInterface.so; do
  [ -e "$f" ] || { echo "missing $f: build the default and asan presets first"; exit 1; }
done
# The runtimes of the compiler that built build-asan/.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build-asan/CMakeCache.txt)
preload="$("$cxx" -print-file-name=libasan.so):$("$cxx" -print-file-name=libubsan.so)"
trace=$(mktemp) log=$(mktemp)
trap 'rm -f "$trace" "$log"' EXIT
printf '%-40s ' "ConcurrencyTest, JVM with ASan+UBSan"
if LD_PRELOAD="$preload" \
   ASAN_OPTIONS=detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:allow_user_segv_handler=1:use_sigaltstack=0:abort_on_error=1 \
   UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 QZR_TRACE_LEVEL=2 QZR_TRACE_FILE="$trace" \
   bash scripts/jvm-test.sh "$java" build-asan/lib "$cp" com.halvex.zelmox.ep.providers.ConcurrencyTest \
   > "$log" 2>&1 && ! grep -q -E 'ERROR: AddressSanitizer|runtime error:' "$log"; then
  echo "clean"
else
  echo "FAILED"
  tail -60 "$log"
  exit 1
fi
