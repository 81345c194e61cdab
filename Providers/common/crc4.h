// CRC-32 of file contents for the file library.
//
// compute_crc32() is the exported C entry; namespace qzr::crc is the C++
// face used inside the library, by the tests and by the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <jni.h>


// Reads the whole file at `path` and returns its CRC-32 (reflected
// polynomial 0xEDB88320, initial value and final XOR 0xFFFFFFFF), except
// that 0 is returned when the file cannot be opened (errno is left as the
// failed open set it) and when the running value before the final
// complement is 0 (so an empty file gives 0). A read error ends the sum as if
// the file ended there. With no memory for its large read buffer it reads on
// through a small one on its stack: the same value. Never throws.
extern "C" JNIEXPORT uint32_t compute_crc32(const char* path) noexcept;

namespace qzr::crc {

// Size of the blocks the file walk reads with read(2).
inline constexpr size_t kReadBlock = 256 * 1024;

// The ways the running value can be computed.
enum class Impl {
  Table,    // portable slicing-by-16 tables, any byte order and word size
  Pclmul,   // x86-64: 128-bit carry-less multiply folding (PCLMULQDQ)
  Vpclmul,  // x86-64: 512-bit folding (AVX-512F + VPCLMULQDQ)
  Crc32,    // 64-bit ARM: the CRC32 instructions, three chains interleaved
  Pmull,    // 64-bit ARM: 128-bit folding with PMULL, finished with the CRC32 instructions
};

// True when `impl` can run on this processor and operating system.
bool supported(Impl impl) noexcept;

// The fastest supported implementation.
Impl best() noexcept;

// Short lower-case name of `impl` ("table", "pclmul", "vpclmul", "crc32", "pmull").
const char* name(Impl impl) noexcept;

// Makes `impl` the one used by update(crc, data, n) and compute_crc32() in
// this process. Returns false, and changes nothing, if it is unsupported.
// Meant for tests and benchmarks; the library itself never calls it.
bool use(Impl impl) noexcept;

// The implementation update(crc, data, n) currently uses (best() until
// use() is called).
Impl in_use() noexcept;

// Standard running update: feeds the n bytes at `data` into the raw
// register `crc` (no inversion on entry or exit) and returns the new
// register. Start with 0xFFFFFFFF and complement at the end for the usual
// CRC-32; update(update(c, a, na), b, nb) equals the update over a then b.
uint32_t update(uint32_t crc, const void* data, size_t n) noexcept;

// The same with `impl` forced; an unsupported `impl` falls back to Table.
uint32_t update(Impl impl, uint32_t crc, const void* data, size_t n) noexcept;

// compute_crc32() for a path that was seen to be a regular file: the same value, but whatever the
// path names by the time it is opened must still be a regular file, reached without following a
// final symbolic link. A FIFO, device or link swapped in meanwhile gives 0 with errno EINVAL or
// ELOOP at once, instead of blocking on a FIFO or reading a device without end.
uint32_t regularFileCrc32(const char* path) noexcept;

}  // namespace qzr::crc
