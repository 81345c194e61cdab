#!/usr/bin/env bash
# Runs the test command in a private mount namespace where /proc/diskstats lists 1001 whole
# disks (one with a name that is not UTF-8) and /sys/block holds an entry with a device for each.
# Needs root; skips (77) without it.
set -eu
[ "$(id -u)" = 0 ] || { echo "skipped: needs root for a private mount namespace"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
odd=$(printf 'odd\351')
entries=()
for ((i = 0; i <= 1000; i++)); do
  name="d$i"
  [ "$i" = 7 ] && name=$odd
  printf '   8 %d %s %d 0 %d 0 %d 0 %d 0 0 %d 0 0 0 0 0 0 0\n' "$i" "$name" "$i" "$((i * 2))" "$i" "$((i * 4))" "$i"
  entries+=("$dir/block/$name/device")  # a whole disk has the device it is backed by
done > "$dir/diskstats"
mkdir -p "${entries[@]}"
unshare -m --propagation private bash -c '
  set -e
  mount --bind "$0/diskstats" /proc/diskstats
  mount --bind "$0/block" /sys/block
  exec "$@"' "$dir" "$@"
