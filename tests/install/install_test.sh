#!/usr/bin/env bash
# install_test.sh CMAKE BUILD SOURCE JAVA LIBDIR INCLUDEDIR BINDIR JAR KSTAT VERSION
#
# Installs the build into an empty prefix and checks what landed there: exactly the shipped files
# (the seven libraries with their links, libkstat.so.1 when KSTAT is 1, the trace header, the jar
# JAR and the launcher; nothing of tests, benchmarks, fuzzers or capture builds), and RUNPATH
# $ORIGIN on each provider library, no other run path anywhere. Then moves the prefix elsewhere
# and, in a private mount namespace where the build tree and the sources are hidden under empty
# folders, runs the installed launcher twice: directly, where the JVM must come from JAVA_HOME,
# and through a symbolic link with JAVA_HOME unset, where it must come from the PATH. Each run
# must print every section it was asked for, no failed section, and exit 0. Both runs end up in
# the JVM JAVA. Needs root for the namespace; skips (77) without it.
set -eu
cmake=$1 build=$2 src=$3 java=$4 libdir=$5 incdir=$6 bindir=$7 jar=$8 kstat=$9 version=${10}
soversion=${version%%.*}

[ "$(id -u)" = 0 ] || { echo "skipped: needs root for a private mount namespace"; exit 77; }
unshare -m --propagation private true 2>/dev/null ||
  { echo "skipped: no private mount namespace here"; exit 77; }

build=$(cd "$build" && pwd -P)
src=$(cd "$src" && pwd -P)
work=$(mktemp -d "${TMPDIR:-/tmp}/qzr-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
work=$(cd "$work" && pwd -P)
case $work/ in
  "$build"/* | "$src"/*) echo "FAIL: $work lies in a tree the launcher must run without"; exit 1 ;;
esac
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

"$cmake" --install "$build" --prefix "$work/stage"

# The shipped files, one a line: type (f file, l link) and path; a link with its target.
shipped() {
  local l
  for l in QZRMemory QZRProcess QZRNetworkInterface QZRFile QZRFileSystem QZRPhysicalDisk \
           QZRNtvTrace; do
    echo "l $libdir/lib$l.so -> lib$l.so.$soversion"
    echo "l $libdir/lib$l.so.$soversion -> lib$l.so.$version"
    echo "f $libdir/lib$l.so.$version"
  done
  if [ "$kstat" = 1 ]; then
    echo "f $libdir/libkstat.so.1"
  fi
  echo "f $incdir/QZRNtvTrace.h"
  echo "f $jar"
  echo "f $bindir/qzr-snapshot"
}
if ! diff -u <(shipped | sort) \
    <(cd "$work/stage" && find . -type l -printf 'l %P -> %l\n' -o ! -type d -printf '%y %P\n' |
      sort); then
  fail "the installed files (+) differ from the shipped ones (-)"
fi
[ -x "$work/stage/$bindir/qzr-snapshot" ] || fail "the launcher is not executable"

# Each provider finds libQZRNtvTrace (and the disk library libkstat.so.1) beside itself; nothing
# installed may point into the build tree or anywhere else.
for f in "$work/stage/$libdir"/*; do
  [ -L "$f" ] && continue
  name=${f##*/}
  dynamic=$(readelf -d "$f")
  runpath=$(sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p' <<<"$dynamic")
  case $name in
    libQZRNtvTrace.* | libkstat.*) want= ;;
    *) want='$ORIGIN' ;;
  esac
  [ "$runpath" = "$want" ] || fail "$name: RUNPATH '$runpath', want '$want'"
  if grep -q '(RPATH)' <<<"$dynamic"; then
    fail "$name: has an RPATH: $(grep '(RPATH)' <<<"$dynamic")"
  fi
done

# Moved away from where it was installed, the tree must still find itself.
mv "$work/stage" "$work/prefix"
prefix=$work/prefix

# Two JVMs that note their name in the run's QZR_JVM_LOG and hand over to the real one: one named
# by JAVA_HOME, one first on the PATH.
for jvm in home path; do
  mkdir -p "$work/jvm-$jvm/bin"
  printf '#!/bin/sh\necho %s >> "$QZR_JVM_LOG"\nexec "%s" "$@"\n' "$jvm" "$java" \
    > "$work/jvm-$jvm/bin/java"
  chmod +x "$work/jvm-$jvm/bin/java"
done
mkdir "$work/elsewhere"
ln -s "$prefix/$bindir/qzr-snapshot" "$work/elsewhere/snapshot"

# Hides the build tree (first: it may lie in the sources) and the sources, leaves the folder
# they were entered from, and runs everything that must work without them, each with its output
# and status in the work folder.
unshare -m --propagation private bash -c '
  set -u
  build=$1 src=$2 work=$3 lib=$4 launcher=$5 file=$6
  mount -t tmpfs -o size=64k qzr-hidden "$build" || exit 1
  if [ -d "$src" ]; then mount -t tmpfs -o size=64k qzr-hidden "$src" || exit 1; fi
  cd "$work"
  ls -A "$build" > build-seen
  for f in "$lib"/*; do
    [ -L "$f" ] && continue
    ldd "$f" > "ldd.${f##*/}" 2>&1
  done
  env -u LD_LIBRARY_PATH QZR_JVM_LOG="$work/home.jvm" JAVA_HOME="$work/jvm-home" \
    PATH="$work/jvm-path/bin:/usr/bin:/bin" "$launcher" > home.out 2>&1
  echo $? > home.rc
  env -u LD_LIBRARY_PATH -u JAVA_HOME QZR_JVM_LOG="$work/path.jvm" \
    PATH="$work/jvm-path/bin:/usr/bin:/bin" "$work/elsewhere/snapshot" --files "$file" --disks \
    > path.out 2>&1
  echo $? > path.rc
' qzr-hidden "$build" "$src" "$work" "$prefix/$libdir" "$prefix/$bindir/qzr-snapshot" \
  "$prefix/$incdir/QZRNtvTrace.h" || { echo "FAIL: could not hide the build tree"; exit 1; }

[ ! -s "$work/build-seen" ] || fail "the build tree was not hidden: $(head -3 "$work/build-seen")"
for f in "$work"/ldd.*; do
  # Our own libraries must resolve inside the prefix, and nothing may be missing.
  if grep -E 'not found|lib(QZR|kstat)' "$f" | grep -v -F "=> $prefix/$libdir/"; then
    fail "${f##*/ldd.}: a dependency resolves outside the prefix or not at all"
  fi
done

# check_run <run> <JVM it must have started> <section>...: the run's status, the one JVM it
# started, and the sections it printed, in order, none of them failed.
check_run() {
  local run=$1 jvm=$2 before=$failures
  shift 2
  local out=$work/$run.out
  [ "$(cat "$work/$run.rc")" = 0 ] || fail "$run: exit status $(cat "$work/$run.rc")"
  [ "$(cat "$work/$run.jvm" 2>/dev/null)" = "$jvm" ] ||
    fail "$run: started the JVMs '$(cat "$work/$run.jvm" 2>/dev/null)', want the one of $jvm"
  if ! diff -u <(printf '== %s ==\n' "$@") <(grep '^== .* ==$' "$out"); then
    fail "$run: the sections printed (+) differ from those asked for (-)"
  fi
  # The JVM's own warnings start their line; a section that failed says so in its first line.
  if grep -E '^(WARNING|FATAL)|^  \(failed:' "$out"; then
    fail "$run: a section failed or the JVM warned"
  fi
  grep -q '^  physical memory ' "$out" || fail "$run: no physical memory figure"
  if [ "$failures" != "$before" ]; then
    echo "--- output of $run:"
    cat "$out"
  fi
}
check_run home home Memory Processes "Network interfaces" "File systems"
check_run path path Memory Processes "Network interfaces" "File systems" Files "Physical disks"
grep -q -x "  $prefix/$incdir/QZRNtvTrace.h" "$work/path.out" ||
  fail "path: the file given with --files is not described"

[ "$failures" = 0 ] || exit 1
echo "installed into an empty prefix, moved, and ran from there alone: ok"
