#!/usr/bin/env bash
# setup.sh [--tests] [--release] [--crosscheck]: installs what the build and the snapshot need on a
# Debian machine, where missing. --tests adds what the tests and benchmarks use (the PowerPC,
# SPARC and 64-bit ARM cross compilers and qemu, clang for the fuzzers, valgrind, libfuse3 for
# the FUSE file system of the dead-mount test, the Debian package tools and lintian, and the tools
# the tests cross-check against); --release the Debian package tools
# and lintian; --crosscheck the standard tools scripts/crosscheck.sh compares with. Run as root
# (or with sudo available). Does nothing when everything is there.
set -eu
packages=(build-essential cmake openjdk-17-jdk-headless junit5 libgtest-dev libbenchmark-dev zlib1g-dev)
for arg in "$@"; do
  case $arg in
    --tests)
      packages+=(iproute2 procps util-linux mount e2fsprogs sysstat python3-psutil unzip googletest
                 g++-powerpc-linux-gnu g++-12-multilib-sparc64-linux-gnu g++-aarch64-linux-gnu
                 qemu-user-static clang libclang-rt-14-dev valgrind pkg-config fuse3 libfuse3-dev
                 dpkg-dev lintian) ;;
    --release) packages+=(dpkg-dev lintian) ;;
    --crosscheck) packages+=(iproute2 procps sysstat coreutils) ;;
    *) echo "usage: setup.sh [--tests] [--release] [--crosscheck]" >&2; exit 2 ;;
  esac
done
need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
for pkg in "${packages[@]}" ${QZR_EXTRA_PACKAGES:-}; do
  have "$pkg" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  echo "setup: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
