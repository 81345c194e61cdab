#!/usr/bin/env bash
# release.sh [host] [ppc] [sparc]: builds each target with its preset (host: default) and packs
# its release archive, out/qzr-providers-<version>-Linux-<processor>.tar.gz, printing the
# archives' paths at the end. Without arguments: host, ppc, and sparc where its preset exists.
# The host archive holds the libraries, the trace header, the Java host and the launcher
# bin/qzr-snapshot; a cross archive the libraries and the header (a cross build has no JVM).
set -eu -o pipefail
cd "$(dirname "$0")/.."

# Prints the configure preset a target is built with.
preset_of() {
  case $1 in
    host) echo default ;;
    ppc | sparc) echo "$1" ;;
    *) echo "release: unknown target '$1' (host, ppc, sparc)" >&2; return 1 ;;
  esac
}
# Succeeds when CMakePresets.json has the configure preset $1.
have_preset() {
  cmake --list-presets=configure 2>/dev/null | grep -q "^ *\"$1\""
}

targets=("$@")
if [ ${#targets[@]} = 0 ]; then
  targets=(host ppc)
  if have_preset sparc; then
    targets+=(sparc)
  fi
fi
presets=()
for target in "${targets[@]}"; do
  preset=$(preset_of "$target")
  have_preset "$preset" || { echo "release: no preset '$preset' for $target" >&2; exit 1; }
  presets+=("$preset")
done

# The cross compilers, and the GoogleTest sources the cross builds compile their tests from, come
# with the test tools.
if [ "${presets[*]}" = default ]; then
  bash scripts/setup.sh
else
  bash scripts/setup.sh --tests
fi

mkdir -p out
archives=()
for preset in "${presets[@]}"; do
  echo "=== $preset"
  dir=$(cmake --preset "$preset" | sed -n 's/^-- Build files have been written to: //p')
  [ -n "$dir" ] || { echo "release: the $preset preset wrote no build folder" >&2; exit 1; }
  cmake --build "$dir" -j"$(nproc)" >/dev/null
  # CPack installs the build into a staging folder of its own and packs that.
  made=$(cd "$dir" && cpack -G TGZ | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p')
  [ -n "$made" ] || { echo "release: cpack made no archive in $dir" >&2; exit 1; }
  mv -f "$made" out/
  archives+=("out/${made##*/}")
done
echo "release archives:"
printf '  %s\n' "${archives[@]}"
