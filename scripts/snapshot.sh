#!/usr/bin/env bash
# Builds the libraries and the Java host (build/) and prints what they report about this machine.
# Arguments go to the snapshot: --files PATH... prints those files' attributes, --disks samples
# the disks over 11 seconds.
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" >/dev/null
java_home=$(qzr_java_home)
exec "$java_home/bin/java" -Djava.library.path=build/lib \
  -cp build/java/qzr-host.jar com.halvex.zelmox.ep.snapshot.Snapshot "$@"
