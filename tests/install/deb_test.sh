#!/usr/bin/env bash
# deb_test.sh SOURCE BUILD JAVA: makes the Debian package of the build BUILD (which has the Java
# host) with packaging/debian/mkdeb.sh, installs it with dpkg -i, and checks it:
#
#   - the files land in Debian's places: the libraries with their soname links in
#     /usr/lib/<triplet>/jni, RUNPATH $ORIGIN on each provider, every dependency resolved (ours
#     inside that folder); the jar in /usr/share/java; the header; the launcher; copyright and
#     changelog.Debian.gz;
#   - /usr/bin/qzr-snapshot, with JAVA_HOME unset and the JVM JAVA first on the PATH (which it
#     must start), and with the build tree and the sources hidden in a private mount namespace,
#     prints every section (--files, --disks included), none failed, no WARNING anywhere, and
#     exits 0;
#   - lintian, where installed, finds no error;
#   - dpkg -r, then dpkg --purge, leave every path the package holds as it was before (absent,
#     or the shared folder it already was) and dpkg without a trace of the package.
#
# Whatever happens, the package is purged before the script ends. Runs of this test on the
# machine take turns (a lock); one finding the package already installed, by someone else,
# leaves it alone and skips. Needs root; skips (77) without it or without dpkg-deb and dpkg-dev.
set -u
src=$1 build=$2 java=$3
pkg=qzr-providers

[ "$(id -u)" = 0 ] || { echo "skipped: needs root to install a package"; exit 77; }
for tool in dpkg-deb dpkg-shlibdeps dpkg-architecture unshare flock; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool (dpkg-dev)"; exit 77; }
done
unshare -m --propagation private true 2>/dev/null ||
  { echo "skipped: no private mount namespace here"; exit 77; }

build=$(cd "$build" && pwd -P)
src=$(cd "$src" && pwd -P)
work=$(mktemp -d "${TMPDIR:-/tmp}/qzr-deb-test.XXXXXX")
work=$(cd "$work" && pwd -P)
installed_here=0

# The package's state in dpkg's database: installed, config-files, not-installed, ...
state() { dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || echo not-installed; }

# dpkg, waiting while another installation (apt-get of a concurrent setup) holds its lock.
dpkg_waiting() {
  local out i
  for i in $(seq 120); do
    if out=$(dpkg "$@" 2>&1); then
      echo "$out"
      return 0
    fi
    grep -q -i 'lock' <<<"$out" || { echo "$out"; return 1; }
    sleep 2
  done
  echo "$out"
  return 1
}

cleanup() {
  if [ "$installed_here" = 1 ] && [ "$(state)" != not-installed ]; then
    dpkg_waiting --purge "$pkg" >/dev/null || echo "FAIL: could not purge $pkg: remove it by hand"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

exec 9>/run/lock/qzr-providers-deb-test.lock
flock -w 600 9 || { echo "FAIL: another run of this test held its lock for 10 minutes"; exit 1; }
if [ "$(state)" != not-installed ]; then
  echo "skipped: $pkg is already on this machine ($(state)); not touching it"
  exit 77
fi

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

arch=$(dpkg --print-architecture)
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
deb=$(bash "$src/packaging/debian/mkdeb.sh" "$arch" "$build" "$build" "$work/out") ||
  { echo "FAIL: mkdeb.sh made no package"; exit 1; }
version=$(dpkg-deb -f "$deb" Version)
upstream=${version%-*}
soversion=${upstream%%.*}

# Every path of the package, and what each was before: absent, or a folder already there.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort > "$work/paths"
before() { while read -r p; do
    if [ -L "$p" ]; then echo "$p link"
    elif [ -d "$p" ]; then echo "$p folder"
    elif [ -e "$p" ]; then echo "$p file"
    else echo "$p absent"; fi
  done < "$work/paths"; }
before > "$work/before"
if grep -v -e ' absent$' -e ' folder$' "$work/before"; then
  echo "FAIL: files of the package exist before it is installed; not installing over them"
  exit 1
fi

installed_here=1
dpkg_waiting -i "$deb" > "$work/install.log" || { cat "$work/install.log"; echo "FAIL: dpkg -i"; exit 1; }
[ "$(state)" = installed ] || fail "after dpkg -i the package is $(state)"

# Debian's places.
jni=/usr/lib/$triplet/jni
want=$(
  for l in QZRMemory QZRProcess QZRNetworkInterface QZRFile QZRFileSystem QZRPhysicalDisk QZRNtvTrace
  do
    echo "$jni/lib$l.so -> lib$l.so.$soversion"
    echo "$jni/lib$l.so.$soversion -> lib$l.so.$upstream"
    echo "$jni/lib$l.so.$upstream"
  done
  if [ -e "$build/lib/libkstat.so.1" ]; then echo "$jni/libkstat.so.1"; fi
  echo /usr/bin/qzr-snapshot
  echo /usr/include/QZRNtvTrace.h
  echo /usr/share/doc/$pkg/changelog.Debian.gz
  echo /usr/share/doc/$pkg/copyright
  echo "/usr/share/java/qzr-host-$upstream.jar"
  echo "/usr/share/java/qzr-host.jar -> qzr-host-$upstream.jar"
  echo /usr/share/man/man1/qzr-snapshot.1.gz
)
got=$(dpkg -L "$pkg" | while read -r p; do
  if [ -L "$p" ]; then echo "$p -> $(readlink "$p")"; elif [ -f "$p" ]; then echo "$p"; fi
done)
diff -u <(sort <<<"$want") <(sort <<<"$got") ||
  fail "the package's files (+) differ from Debian's places (-)"
for f in "$jni"/lib*.so.*.*.* "$jni"/libkstat.so.1; do
  [ -f "$f" ] || continue
  runpath=$(readelf -d "$f" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
  case ${f##*/} in libQZRNtvTrace.* | libkstat.*) wantrp= ;; *) wantrp='$ORIGIN' ;; esac
  [ "$runpath" = "$wantrp" ] || fail "${f##*/}: RUNPATH '$runpath', want '$wantrp'"
  if ldd "$f" | grep -E 'not found|lib(QZR|kstat)' | grep -v -F "=> $jni/"; then
    fail "${f##*/}: a dependency resolves outside $jni or not at all"
  fi
done
[ "$(stat -c %a /usr/bin/qzr-snapshot)" = 755 ] || fail "the launcher is not mode 755"
zcat /usr/share/doc/$pkg/changelog.Debian.gz | head -1 | grep -q "^$pkg ($version)" ||
  fail "changelog.Debian.gz does not start with $pkg ($version)"

# The launcher with the JVM from the PATH, nothing of the build tree or the sources to be found.
# The JVM first on the PATH notes its use and hands over to JAVA.
jvm_bin=$work/jvm/bin
mkdir -p "$jvm_bin"
printf '#!/bin/sh\necho used >> "%s"\nexec "%s" "$@"\n' "$work/jvm.log" "$java" > "$jvm_bin/java"
chmod +x "$jvm_bin/java"
unshare -m --propagation private bash -c '
  build=$1 src=$2 work=$3 jvm_bin=$4
  mount -t tmpfs -o size=64k qzr-hidden "$build" || exit 1
  if [ -d "$src" ]; then mount -t tmpfs -o size=64k qzr-hidden "$src" || exit 1; fi
  cd /
  env -u JAVA_HOME -u LD_LIBRARY_PATH PATH="$jvm_bin:/usr/bin:/bin" \
    qzr-snapshot --files /usr/include/QZRNtvTrace.h --disks > "$work/run.out" 2>&1
  echo $? > "$work/run.rc"
' qzr-hidden "$build" "$src" "$work" "$jvm_bin" || fail "could not hide the build tree"
[ "$(cat "$work/run.rc" 2>/dev/null)" = 0 ] || fail "qzr-snapshot: exit status $(cat "$work/run.rc" 2>/dev/null)"
[ "$(cat "$work/jvm.log" 2>/dev/null)" = used ] || fail "qzr-snapshot did not run the JVM first on the PATH once"
diff -u <(printf '== %s ==\n' Memory Processes "Network interfaces" "File systems" Files \
            "Physical disks") <(grep '^== .* ==$' "$work/run.out") ||
  fail "the sections printed (+) differ from those asked for (-)"
if grep -E 'WARNING|FATAL|^  \(failed:' "$work/run.out"; then
  fail "a section failed or the JVM warned"
fi
grep -q -x '  /usr/include/QZRNtvTrace.h' "$work/run.out" || fail "the file given with --files is not described"
if [ "$failures" != 0 ]; then
  echo "--- output of qzr-snapshot:"
  cat "$work/run.out"
fi

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" > "$work/lintian.out" 2>&1 ||
    { cat "$work/lintian.out"; fail "lintian found errors"; }
fi

# Removed, then purged: every path as it was before, dpkg's own records gone.
dpkg_waiting -r "$pkg" > "$work/remove.log" || { cat "$work/remove.log"; fail "dpkg -r"; }
case $(state) in not-installed | config-files) ;; *) fail "after dpkg -r the package is $(state)" ;; esac
diff -u "$work/before" <(before) || fail "after dpkg -r the package's paths (+) are not as before (-)"
dpkg_waiting --purge "$pkg" > "$work/purge.log" || { cat "$work/purge.log"; fail "dpkg --purge"; }
[ "$(state)" = not-installed ] || fail "after dpkg --purge the package is $(state)"
diff -u "$work/before" <(before) || fail "after dpkg --purge the package's paths (+) are not as before (-)"
if ls /var/lib/dpkg/info/"$pkg".* /var/lib/dpkg/info/"$pkg":* 2>/dev/null; then
  fail "dpkg keeps records of the purged package"
fi

[ "$failures" = 0 ] || exit 1
echo "$deb: installed, ran from Debian's places, removed and purged without a trace: ok"
