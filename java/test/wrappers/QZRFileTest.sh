#!/usr/bin/env bash
# Runs the test command so that the file test sees what root alone cannot show by itself:
#  - a private mount namespace whose user and group databases also hold user and group 54400,
#    whose names are not valid UTF-8;
#  - a JVM (and its children) without the capabilities that let root read any file, so that a
#    file without read permission is unreadable to it.
# Without root the command runs as it is; the test then leaves out what needs root.
set -eu
[ "$(id -u)" = 0 ] || exec "$@"
command -v unshare >/dev/null && command -v setpriv >/dev/null || exec "$@"
exec unshare -m --propagation private bash -c '
  set -eu
  db=$(mktemp -d)
  trap "umount /etc/passwd /etc/group 2>/dev/null || true; rm -rf \"$db\"" EXIT
  cp /etc/passwd /etc/group "$db"/
  printf "caf\351-\377:x:54400:54400::/nonexistent:/usr/sbin/nologin\n" >> "$db/passwd"
  printf "gr\303\251-\355\240\200:x:54400:\n" >> "$db/group"
  mount --bind "$db/passwd" /etc/passwd
  mount --bind "$db/group" /etc/group
  setpriv --bounding-set=-dac_override,-dac_read_search --inh-caps=-dac_override,-dac_read_search "$@"
' bash "$@"
