#!/usr/bin/env bash
# mkdeb.sh ARCH LIBBUILD JAVABUILD OUTDIR: makes OUTDIR/qzr-providers_<version>_ARCH.deb and
# prints its path.
#
# ARCH is the Debian architecture of the build LIBBUILD (amd64, arm64, ...); JAVABUILD is a host
# build with the Java host (the jar and the launcher are the same for every architecture, so a
# cross build takes them from the host's). Both builds must be complete. The package lays out:
#
#   /usr/lib/<triplet>/jni/     the libraries of `cmake --install`, with their soname links
#                               (RUNPATH $ORIGIN still finds the trace library and libkstat.so.1
#                               beside them), stripped as Debian ships them
#   /usr/include/QZRNtvTrace.h  the trace interface
#   /usr/share/java/qzr-host-<version>.jar with the link qzr-host.jar to it, /usr/bin/qzr-snapshot
#                               and its manual page
#   /usr/share/doc/qzr-providers/copyright, changelog.Debian.gz
#
# The version is the changelog's latest; its upstream part must be the project's version.
# Depends comes from dpkg-shlibdeps over the libraries (see shlibdeps below). A Java runtime is only recommended: the
# libraries are loaded by the endpoint's own JVM, which need not be a Debian package, and only the
# launcher needs one (it says so when it finds none).
set -eu -o pipefail
umask 022
[ $# = 4 ] || { echo "usage: mkdeb.sh ARCH LIBBUILD JAVABUILD OUTDIR" >&2; exit 2; }
arch=$1 libbuild=$2 javabuild=$3 outdir=$4
here=$(cd "$(dirname "$0")" && pwd -P)
name=qzr-providers

version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$here/changelog")
project=$(sed -n 's/^project([^ ]* VERSION \([^ )]*\).*/\1/p' "$here/../../CMakeLists.txt")
[ "${version%-*}" = "$project" ] ||
  { echo "mkdeb: the changelog's version $version is not of the project's $project" >&2; exit 1; }
triplet=$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null) ||
  { echo "mkdeb: dpkg-architecture (dpkg-dev) does not know the architecture $arch" >&2; exit 1; }
strip=strip
if command -v "$triplet-strip" >/dev/null; then strip=$triplet-strip; fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qzr-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
cmake --install "$libbuild" --prefix "$work/libs" >/dev/null
cmake --install "$javabuild" --prefix "$work/host" >/dev/null
# The install's own folder names, whatever GNUInstallDirs chose.
libdir=$(cd "$work/libs" && dirname "$(find . -name 'libQZRNtvTrace.so.*' -type f | head -1)")
[ -f "$work/host/share/qzr-providers/java/qzr-host.jar" ] ||
  { echo "mkdeb: $javabuild has no Java host" >&2; exit 1; }

root=$work/root
jni=$root/usr/lib/$triplet/jni
doc=$root/usr/share/doc/$name
mkdir -p "$jni" "$root/usr/include" "$root/usr/share/java" "$root/usr/bin" "$doc" \
  "$root/usr/share/man/man1" "$root/DEBIAN"
cp -P "$work/libs/$libdir"/lib*.so* "$jni/"
for f in "$jni"/*; do
  [ -L "$f" ] && continue
  "$strip" --strip-unneeded --remove-section=.comment --remove-section=.note "$f"
  chmod 0644 "$f"
done
install -m 0644 "$work/libs/include/QZRNtvTrace.h" "$root/usr/include/"
# Java's policy: the jar under its versioned name, the plain name a link to it.
install -m 0644 "$work/host/share/qzr-providers/java/qzr-host.jar" \
  "$root/usr/share/java/qzr-host-$project.jar"
ln -s "qzr-host-$project.jar" "$root/usr/share/java/qzr-host.jar"
install -m 0755 "$work/host/bin/qzr-snapshot" "$root/usr/bin/"
install -m 0644 "$here/copyright" "$doc/"
gzip -9n < "$here/changelog" > "$doc/changelog.Debian.gz"
gzip -9n < "$here/qzr-snapshot.1" > "$root/usr/share/man/man1/qzr-snapshot.1.gz"
chmod 0644 "$doc/changelog.Debian.gz" "$root/usr/share/man/man1/qzr-snapshot.1.gz"

# Prints the Depends that dpkg-shlibdeps finds for the libraries of folder $2, built for the
# Debian architecture $1, from the shlibs and symbols files of the packages that hold what they
# link (for a cross architecture Debian's -cross packages). Our own libraries resolve in $2.
shlibdeps() {
  local arch=$1 dir=$2 f libs=() cross=() out
  for f in "$dir"/*; do [ -L "$f" ] || libs+=("$f"); done
  if [ "$arch" != "$(dpkg --print-architecture)" ]; then
    cross=(-l"/usr/$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)/lib")
  fi
  mkdir -p "$work/src/debian"
  printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" > "$work/src/debian/control"
  out=$(cd "$work/src" && DEB_HOST_ARCH=$arch dpkg-shlibdeps -O -l"$dir" "${cross[@]}" "${libs[@]}" \
          2>"$work/shlibdeps.err" | sed -n 's/^shlibs:Depends=//p') ||
    { cat "$work/shlibdeps.err" >&2; return 1; }
  [ -n "$out" ] || { cat "$work/shlibdeps.err" >&2; echo "mkdeb: no Depends found" >&2; return 1; }
  echo "$out"
}
depends=$(shlibdeps "$arch" "$jni")
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  # The -cross packages stand for the target's own (libgcc-s1-arm64-cross: libgcc-s1, and
  # libc6:arm64: libc6). They carry no symbols file for libstdc++6, which leaves it without a
  # version: it takes the one the host's libraries get, built from the same sources by the same
  # compiler release.
  # (dpkg-shlibdeps finds our own libraries through their $ORIGIN only in a tree with DEBIAN.)
  mkdir -p "$work/hostroot/DEBIAN" "$work/hostroot/lib"
  cp -P "$work/host/$(cd "$work/host" && dirname "$(find . -name 'libQZRNtvTrace.so.*' -type f |
    head -1)")"/lib*.so* "$work/hostroot/lib/"
  host_depends=$(shlibdeps "$(dpkg --print-architecture)" "$work/hostroot/lib")
  depends=$(sed -e "s/-$arch-cross\b//g" -e "s/:$arch\b//g" <<<"$depends" | tr ',' '\n' |
    while read -r dep; do
      if [[ $dep != *'('* ]]; then
        dep=$(tr ',' '\n' <<<"$host_depends" | sed 's/^ *//' | grep "^$dep (" || echo "$dep")
      fi
      echo "$dep"
    done | paste -sd, | sed 's/,/, /g')
fi

size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@INSTALLED_SIZE@/$size/" \
    -e "s/@DEPENDS@/$depends/" "$here/control.in" > "$root/DEBIAN/control"
(cd "$root" && find usr -type f -printf '%P\n' | LC_ALL=C sort | sed 's|^|usr/|' |
   xargs md5sum) > "$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

mkdir -p "$outdir"
deb=$outdir/${name}_${version}_$arch.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
