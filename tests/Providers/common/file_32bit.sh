#!/usr/bin/env bash
# file_32bit.sh WORKDIR SOURCE...: builds the attribute collection for 32-bit big-endian PowerPC
# with the same definitions as the library, and checks under the user-mode emulator that a sparse
# file of 2.5 GiB with a time stamp past 2038, and a small one, are described with the size,
# time stamp and CRC-32 that stat(1) and zlib give. Skips (77) where the cross compiler or the
# emulator is missing.
set -eu
work=$1
shift
cxx=powerpc-linux-gnu-g++
sysroot=/usr/powerpc-linux-gnu
command -v "$cxx" >/dev/null || { echo "skipped: no $cxx"; exit 77; }
emu=$(command -v qemu-ppc-static || command -v qemu-ppc || true)
[ -n "$emu" ] || { echo "skipped: no qemu-ppc"; exit 77; }
[ -d "$sysroot" ] || { echo "skipped: no $sysroot"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../.." && pwd)

mkdir -p "$work"
trap 'rm -rf "$work"/files' EXIT
"$cxx" -std=c++20 -O2 -Wall -Wextra -D_FILE_OFFSET_BITS=64 -D_LARGEFILE64_SOURCE -D_TIME_BITS=64 \
  -I"$src/Providers/common" -I"$src/Providers/common/support" -I"$src/trace/include" \
  "$here/file_32bit_main.cpp" "$@" "$src/trace/QZRNtvTrace.cpp" -o "$work/file_32bit" -pthread

mkdir -p "$work/files"
big=$work/files/sparse
small=$work/files/digits
truncate -s 2560M "$big"
printf '123456789' > "$small"
touch -d '2100-01-01 00:00:00 UTC' "$big" "$small"

args=()
for f in "$big" "$small"; do
  crc=$(/usr/bin/python3 -c '
import sys, zlib
c = 0
with open(sys.argv[1], "rb") as f:
    while True:
        b = f.read(1 << 20)
        if not b:
            break
        c = zlib.crc32(b, c)
print(0 if c == 0xFFFFFFFF else c)' "$f")
  args+=("$f" "$(stat -c %s "$f")" "$(stat -c %Y "$f")" "$crc")
done
QZR_TRACE_LEVEL=1 "$emu" -L "$sysroot" "$work/file_32bit" "${args[@]}"
