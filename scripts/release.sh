#!/usr/bin/env bash
# release.sh [host] [ppc] [sparc] [arm64]: builds each target with its preset (host: default) and
# packs its release archive, out/qzr-providers-<version>-Linux-<processor>.tar.gz; for the host
# and arm64 also the Debian package, out/qzr-providers_<version>-<revision>_<arch>.deb, checked
# with lintian. Prints the paths of what it made at the end. Without arguments: host, ppc, and
# sparc and arm64 where their presets exist.
# The host archive holds the libraries, the trace header, the Java host and the launcher
# bin/qzr-snapshot; a cross archive the libraries and the header (a cross build has no JVM). Both
# packages hold the Java host and the launcher, which are the same for every architecture: the
# arm64 package takes them from the host build, which is built for it when host is not named.
set -eu -o pipefail
cd "$(dirname "$0")/.."

# Prints the configure preset a target is built with.
preset_of() {
  case $1 in
    host) echo default ;;
    ppc | sparc | arm64) echo "$1" ;;
    *) echo "release: unknown target '$1' (host, ppc, sparc, arm64)" >&2; return 1 ;;
  esac
}
# Prints the Debian architecture of a target's package, nothing for a target without one.
deb_arch_of() {
  case $1 in
    host) dpkg --print-architecture ;;
    arm64) echo arm64 ;;
  esac
}
# Succeeds when CMakePresets.json has the configure preset $1.
have_preset() {
  cmake --list-presets=configure 2>/dev/null | grep -q "^ *\"$1\""
}

targets=("$@")
if [ ${#targets[@]} = 0 ]; then
  targets=(host ppc)
  for t in sparc arm64; do
    if have_preset "$t"; then targets+=("$t"); fi
  done
fi
presets=()
for target in "${targets[@]}"; do
  preset=$(preset_of "$target")
  have_preset "$preset" || { echo "release: no preset '$preset' for $target" >&2; exit 1; }
  presets+=("$preset")
done

# The cross compilers, and the GoogleTest sources the cross builds compile their tests from, come
# with the test tools; the package tools and lintian with the release's.
if [ "${presets[*]}" = default ]; then
  bash scripts/setup.sh --release
else
  bash scripts/setup.sh --tests --release
fi

# Configures and builds a preset; prints its build folder.
build() {
  local dir
  dir=$(cmake --preset "$1" | sed -n 's/^-- Build files have been written to: //p')
  [ -n "$dir" ] || { echo "release: the $1 preset wrote no build folder" >&2; return 1; }
  cmake --build "$dir" -j"$(nproc)" >/dev/null
  echo "$dir"
}

mkdir -p out
made=()
host_dir=
debs=()
for i in "${!targets[@]}"; do
  target=${targets[$i]} preset=${presets[$i]}
  echo "=== $preset"
  dir=$(build "$preset")
  if [ "$target" = host ]; then host_dir=$dir; fi
  # CPack installs the build into a staging folder of its own and packs that.
  archive=$(cd "$dir" && cpack -G TGZ | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p')
  [ -n "$archive" ] || { echo "release: cpack made no archive in $dir" >&2; exit 1; }
  mv -f "$archive" out/
  made+=("out/${archive##*/}")
  arch=$(deb_arch_of "$target")
  if [ -n "$arch" ]; then debs+=("$arch=$dir"); fi
done

if [ ${#debs[@]} -gt 0 ] && [ -z "$host_dir" ]; then
  echo "=== default (the Java host for the packages)"
  host_dir=$(build default)
fi
for d in "${debs[@]}"; do
  echo "=== package ${d%%=*}"
  deb=$(bash packaging/debian/mkdeb.sh "${d%%=*}" "${d#*=}" "$host_dir" out)
  # Errors fail the release; warnings and notes are printed (the README lists those expected).
  lintian --fail-on error "$deb"
  made+=("$deb")
done
echo "release files:"
printf '  %s\n' "${made[@]}"
