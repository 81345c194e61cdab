#!/usr/bin/env bash
# jvm-test.sh JAVA LIBDIR CLASSPATH CLASS: runs one JUnit 5 test class in a JVM with -Xcheck:jni.
# Fails when a test fails, when no test ran, or when the JVM printed any warning or fatal line.
set -u
java=$1 libdir=$2 cp=$3 class=$4
junit=${QZR_JUNIT_CONSOLE:-/usr/share/java/junit-platform-console-standalone.jar}
version=$("$java" -version 2>&1 | awk -F'"' '/version/ { print $2; exit }')
flags=(-Xcheck:jni -Djava.library.path="$libdir")
if [ "${version%%.*}" -ge 24 ] 2>/dev/null; then
  flags+=(--enable-native-access=ALL-UNNAMED)
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
[ -n "${QZR_TRACE_FILE:-}" ] && : > "$QZR_TRACE_FILE"
"$java" "${flags[@]}" -jar "$junit" --class-path "$cp" --select-class "$class" \
  --disable-banner --disable-ansi-colors --details=tree --fail-if-no-tests 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
if grep -q -E 'WARNING|FATAL' "$out"; then
  echo "jvm-test: the JVM printed a warning or fatal line:"
  grep -E 'WARNING|FATAL' "$out" | head -20
  exit 1
fi
exit "$rc"
