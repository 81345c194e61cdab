#!/usr/bin/env bash
# crosscheck.sh: puts what each provider library reports about this machine beside what the
# standard tools report at the same moment (free, vmstat -s, ps, ip -s link, df, stat, gzip's
# CRC-32, iostat), and marks each difference: "=" the same, "~" what changed between the two
# readings, "!=" a difference of definition with its reason. The README's "Next to the standard
# tools" explains each one.
#
# Builds the default preset first (as scripts/snapshot.sh does) and installs what it needs. Takes
# about 15 seconds after the build: the disks are sampled over 11. To show the cases this machine
# may lack, it starts a process whose descriptor 2 is a file while its controlling terminal is a
# pseudo-terminal, runs the checking JVM with 3 TiB of address space reserved for its heap, makes
# files with a sticky bit, a set-user-ID bit and (as root) an owner without a name, starts a
# program whose name holds two blanks, and, as root, checks a mount point whose name holds a blank
# and a private network namespace holding a veth pair named tr0 and ens3.
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh
bash scripts/setup.sh --crosscheck
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null
java=$(qzr_java_home)/bin/java

work=$(mktemp -d "${TMPDIR:-/tmp}/qzr-crosscheck.XXXXXX")
scratch=$(mktemp /var/tmp/qzr-crosscheck.XXXXXX)
child=
named=
cleanup() {
  if [ -n "$named" ]; then kill "$named" 2>/dev/null || true; fi
  if [ -n "$child" ]; then
    # The sleep first (script's one child): script then ends by itself and collects it.
    for pid in $(pgrep -P "$child"); do kill "$pid" 2>/dev/null || true; done
    wait "$child" 2>/dev/null || true
  fi
  rm -rf "$work" "$scratch"
}
trap cleanup EXIT

files=$work/files
mkdir "$files" "$files/sticky"
printf 'hello\n' > "$files/plain"
: > "$files/empty"
chmod 1770 "$files/sticky"
: > "$files/setuid"
chmod 4644 "$files/setuid"
ln -s plain "$files/link"
paths=(/tmp "$files/plain" "$files/empty" "$files/sticky" "$files/setuid" "$files/link")
if [ "$(id -u)" = 0 ]; then
  : > "$files/nameless"
  chown 54321:54321 "$files/nameless"
  paths+=("$files/nameless")
fi

# Standard error to a file, the controlling terminal a pseudo-terminal of script's.
script -q -c "exec sleep 300 2>'$work/stderr'" /dev/null </dev/null >/dev/null 2>&1 &
child=$!
# A program whose name holds two blanks in a row.
cp "$(command -v sleep)" "$work/two  blanks"
"$work/two  blanks" 300 &
named=$!

heap=()
if "$java" -Xmx3t -version >/dev/null 2>&1; then heap=(-Xmx3t); fi
# The libraries' trace records (failures only) go to a file, printed at the end.
export QZR_TRACE_FILE=$work/trace
check() {
  "$java" "${heap[@]}" -Djava.library.path=build/lib -cp build/java/qzr-host.jar \
    scripts/crosscheck/CrossCheck.java "$@"
}
check memory processes network filesystems files "${paths[@]}" disks "$scratch"

if [ "$(id -u)" = 0 ] && unshare -m --propagation private true 2>/dev/null; then
  echo "In a private mount namespace, a folder bound to a mount point whose name holds a blank:"
  mkdir "$work/bound" "$work/with blank"
  unshare -m --propagation private bash -c '
    mount --bind "$1" "$2" || exit 0
    target=$2; shift 2; "$@" mount "$target"' _ "$work/bound" "$work/with blank" "$java" "${heap[@]}" \
      -Djava.library.path=build/lib -cp build/java/qzr-host.jar scripts/crosscheck/CrossCheck.java
fi
if [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  echo "In a private network namespace with a veth pair named tr0 and ens3:"
  unshare -n bash -c '
    ip link add tr0 type veth peer name ens3 2>/dev/null || { echo "  (no veth pairs here)"; exit 0; }
    ip link set lo up && ip link set tr0 up && ip link set ens3 up
    "$@" network' _ "$java" "${heap[@]}" -Djava.library.path=build/lib \
      -cp build/java/qzr-host.jar scripts/crosscheck/CrossCheck.java
fi
if [ -s "$work/trace" ]; then
  echo "The libraries' trace records of failures (an empty file has no CRC-32; a nameless owner):"
  sed 's/^/  /' "$work/trace"
fi
