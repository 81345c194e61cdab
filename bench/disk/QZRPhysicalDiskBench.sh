#!/usr/bin/env bash
# Runs the given command (a JVM running QZRPhysicalDiskBench) with the disk floor library
# preloaded: its gettimeofday lets the timing loop move the clock on by a host's period before
# each round, so every round's refresh walks (see disk_floor.c).
#   bash bench/disk/QZRPhysicalDiskBench.sh java -cp ... <class>
set -eu
lib=$(cd "${QZR_BENCH_LIB:-build-bench/lib}" && pwd)/libQZRBenchDiskFloor.so
[ -f "$lib" ] || { echo "no $lib: build the bench preset first"; exit 1; }
LD_PRELOAD=$lib exec "$@"
