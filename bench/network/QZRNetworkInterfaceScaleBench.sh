#!/usr/bin/env bash
# Runs the given command (a JVM running QZRNetworkInterfaceScaleBench) in a private network
# namespace of its own, holding only lo at the start, and passes it --private: it then makes the
# veth pairs it measures with, and they all go with the namespace when it ends. Needs root; says
# so and stops (0) without it.
#   bash bench/network/QZRNetworkInterfaceScaleBench.sh java -cp ... <class> [--seconds S] [counts]
set -eu
if [ "$(id -u)" != 0 ] || ! command -v ip >/dev/null || ! command -v unshare >/dev/null; then
  echo "skipped: needs root, ip and unshare for a private network namespace"
  exit 0
fi
exec unshare -n bash -c '
  set -eu
  # No addresses will be given: IPv6 would only set up each interface for nothing.
  [ ! -d /proc/sys/net/ipv6 ] ||
    sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  "$@" --private
' bash "$@"
