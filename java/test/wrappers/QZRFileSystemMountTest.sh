#!/usr/bin/env bash
# Runs the test command in a private mount namespace holding mounts of known shape, below a fresh
# folder named in QZR_FS_WORK:
#   tmpfs/        a tmpfs (left out of the listing)
#   ext4/         a loop-mounted ext4 image with 10% of its blocks reserved for the superuser
#   with blank/   a bind mount of ext4/data, at a path holding a blank
#   many/1..300   bind mounts of ext4/data, so the listing holds hundreds of entries
# Needs root, mkfs.ext4 (e2fsprogs) and a loop device; skips (77) without them.
set -eu
[ "$(id -u)" = 0 ] || { echo "skipped: needs root for a private mount namespace"; exit 77; }
command -v mkfs.ext4 >/dev/null || { echo "skipped: needs mkfs.ext4 (e2fsprogs)"; exit 77; }
work=$(mktemp -d /tmp/qzr-fs-XXXXXX)
trap 'rm -rf "$work"' EXIT
truncate -s 16M "$work/ext4.img"
mkfs.ext4 -q -F -m 10 -b 1024 -N 2048 "$work/ext4.img"
unshare -m --propagation private bash -c '
  set -e
  w=$1
  shift
  mkdir "$w/tmpfs" "$w/ext4" "$w/with blank" "$w/many"
  mount -t tmpfs -o size=4m qzrtmpfs "$w/tmpfs"
  mount -o loop "$w/ext4.img" "$w/ext4" || { echo "skipped: no loop device"; exit 77; }
  mkdir "$w/ext4/data"
  head -c 1048576 /dev/zero > "$w/ext4/data/filled"
  sync -f "$w/ext4/data/filled"
  mount --bind "$w/ext4/data" "$w/with blank"
  # mount(8) takes tens of milliseconds a call here; the system call itself does not.
  /usr/bin/python3 - "$w" <<"PY"
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
w = sys.argv[1]
for i in range(1, 301):
    target = "%s/many/%d" % (w, i)
    os.mkdir(target)
    if libc.mount((w + "/ext4/data").encode(), target.encode(), None, 4096, None) != 0:  # MS_BIND
        raise OSError(ctypes.get_errno(), "bind mount of " + target)
PY
  QZR_FS_WORK=$w "$@"' bash "$work" "$@"
