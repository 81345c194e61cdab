#!/usr/bin/env bash
# Runs the test command in a private network namespace of its own (and a private mount namespace,
# for a /sys that shows it), with these interfaces, all made here:
#   lo               up
#   eth0             veth, 10.77.0.1/24, up, dynamic flag on; its peer eth0p (10.77.0.2/24, up)
#                    sits in a second private namespace, so traffic crosses the pair
#   wlan0, tr0       a veth pair: wlan0 up, tr0 down, so wlan0 is up but not running
#   x<U+1F600>, abcdefghijklmno   a veth pair, both down
#   vp0..vp149, vq0..vq149        veth pairs, down
# Nothing leaves the two namespaces; both end with the command. Needs root; skips (77) without it.
set -eu
[ "$(id -u)" = 0 ] || { echo "skipped: needs root for private network namespaces"; exit 77; }
command -v ip >/dev/null || { echo "skipped: no ip command"; exit 77; }
exec unshare -m -n --propagation private bash -c '
  set -eu
  mount -t sysfs sysfs /sys
  # The peer namespace lives as long as its bind mount, which lives in this mount namespace.
  peer=$(mktemp -d)
  mount -t tmpfs qzr-peer "$peer"
  touch "$peer/net"
  unshare --net="$peer/net" true
  inpeer() { nsenter --net="$peer/net" "$@"; }
  quiet() { [ ! -d /proc/sys/net/ipv6 ] || sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1; }
  quiet
  inpeer bash -c "$(declare -f quiet); quiet"
  ip link set lo up
  inpeer ip link set lo up
  inpeer ip link add eth0p type veth peer name eth0 netns $$
  inpeer ip addr add 10.77.0.2/24 dev eth0p
  inpeer ip link set eth0p up
  ip addr add 10.77.0.1/24 dev eth0
  ip link set eth0 dynamic on
  ip link set eth0 up
  ip link add wlan0 type veth peer name tr0
  ip link set wlan0 up
  ip link add "$(printf "x\xf0\x9f\x98\x80")" type veth peer name abcdefghijklmno
  for i in $(seq 0 149); do echo "link add vp$i type veth peer name vq$i"; done | ip -batch -
  for n in $(seq 100); do
    ip -o link show eth0 | grep -q "state UP" && break
    sleep 0.05
  done
  # Names outside ASCII reach the JVM as UTF-8 paths.
  export LC_ALL=C.UTF-8
  rc=0
  "$@" || rc=$?
  umount "$peer/net" "$peer"
  rmdir "$peer"
  exit $rc
' bash "$@"
