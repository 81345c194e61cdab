// CRC-32 of file contents: table method for any processor, carry-less
// multiply folding on x86-64, the CRC32 instructions and PMULL folding on
// 64-bit ARM, and the file walk behind compute_crc32().
#include "crc4.h"
#include "alloc.h"
#include "libQZRFile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

// The ARM paths load words little-endian, as the instructions read them.
#if defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define QZR_CRC_ARM64 1
#include <arm_acle.h>
#include <arm_neon.h>
#include <sys/auxv.h>
#endif

namespace {

constexpr uint32_t kPoly = 0xEDB88320u;  // reflected x^32+x^26+...+x+1

// Slice count of the table method: bytes folded per step.
constexpr int kSlices = 16;

}  // namespace

namespace qzr::crc {
uint32_t crc_table[16][256];
std::atomic<int> crc_table_computed{0};
std::atomic<int> chosen{-1};
}  // namespace qzr::crc

using qzr::crc::chosen;
using qzr::crc::crc_table;
using qzr::crc::crc_table_computed;
static_assert(sizeof crc_table / sizeof crc_table[0] == kSlices);

// Fills crc_table and sets crc_table_computed.
static void make_crc_table() noexcept {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t v = n;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1u) ? (v >> 1) ^ kPoly : v >> 1;
    crc_table[0][n] = v;
  }
  for (int k = 1; k < kSlices; ++k)
    for (int n = 0; n < 256; ++n) {
      const uint32_t prev = crc_table[k - 1][n];
      crc_table[k][n] = (prev >> 8) ^ crc_table[0][prev & 0xFFu];
    }
  crc_table_computed.store(1, std::memory_order_release);
}

// Makes sure crc_table is filled before it is read.
static inline void ensure_crc_table() noexcept {
  if (crc_table_computed.load(std::memory_order_acquire)) return;
  // Several threads may ask at once: a function-local static
  // costs nothing after the first call and keeps a concurrent first call
  // from reading a half-filled table.
  static const bool filled = (make_crc_table(), true);
  (void)filled;
}

namespace {

using qzr::crc::Impl;

// Little-endian 32-bit value of the four bytes at p, on any host byte order.
inline uint32_t load_le32(const unsigned char* p) noexcept {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Table method over n bytes at p; returns the new raw register.
uint32_t update_table(uint32_t crc, const unsigned char* p, size_t n) noexcept {
  const auto& t = crc_table;
  while (n >= 16) {
    // The register lines up with the first four bytes; byte i of the block
    // is followed by 15 - i more bytes, hence table 15 - i.
    // Four word loads (one instruction each where the host is
    // little-endian) cost less than twelve byte loads.
    const uint32_t a = crc ^ load_le32(p), b = load_le32(p + 4);
    const uint32_t c = load_le32(p + 8), d = load_le32(p + 12);
    // Only the first word depends on the previous step: its lookups are
    // XOR-ed last, in a tree, so the loop-carried chain stays short.
    const uint32_t rest =
        (t[11][b & 0xFFu] ^ t[10][(b >> 8) & 0xFFu] ^ t[9][(b >> 16) & 0xFFu] ^ t[8][b >> 24]) ^
        (t[7][c & 0xFFu] ^ t[6][(c >> 8) & 0xFFu] ^ t[5][(c >> 16) & 0xFFu] ^ t[4][c >> 24]) ^
        (t[3][d & 0xFFu] ^ t[2][(d >> 8) & 0xFFu] ^ t[1][(d >> 16) & 0xFFu] ^ t[0][d >> 24]);
    crc = rest ^ ((t[15][a & 0xFFu] ^ t[14][(a >> 8) & 0xFFu]) ^ (t[13][(a >> 16) & 0xFFu] ^ t[12][a >> 24]));
    p += 16;
    n -= 16;
  }
  while (n--) crc = t[0][(crc ^ *p++) & 0xFFu] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__) || defined(QZR_CRC_ARM64)

// ---- Folding with carry-less multiplication --------------------------------
//
// A 16-byte block loaded little-endian holds message bits with bit j of the
// register standing for x^(127-j): byte 0 carries the highest powers, as the
// reflected CRC reads the stream. Split a block X into H (low qword, the
// high powers) and L (high qword): X = H*x^64 + L. Moving X forward by T
// bits, to be added to the block that ends T bits later, needs
// X*x^T = H*x^(T+64) + L*x^T, and only its residue mod P matters, so H and
// L are multiplied by 32-bit residues of powers of x.
//
// A carry-less product of two reflected 64-bit values (bit p standing for
// x^(63-p)) comes out one place short of the 128-bit reflected layout, i.e.
// it reads as the product times x. The constants are therefore
// x^(T+63) mod P for H and x^(T-1) mod P for L, each in the 64-bit
// reflected layout (x^e at bit 63-e). After the last fold a 16-byte block
// is left that is congruent to everything before it; running the table
// method (or the CRC32 instructions) over those 16 bytes from a zero
// register gives the register. x86-64 and 64-bit ARM share the constants.

// x^n mod P in plain bit order (bit e stands for x^e).
constexpr uint32_t xpow_mod(uint32_t n) {
  uint32_t r = 1;
  while (n--) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
  return r;
}

// v with its 32 bits in reverse order.
constexpr uint32_t reverse32(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}

// The two multipliers that move a 16-byte block forward by T bits.
struct FoldConst {
  uint64_t hi_part;  // multiplies the low qword: x^(T+63) mod P
  uint64_t lo_part;  // multiplies the high qword: x^(T-1) mod P
};

// Constants that move a 16-byte block forward by `bits`.
constexpr FoldConst fold_const(uint32_t bits) {
  return {uint64_t(reverse32(xpow_mod(bits + 63))) << 32,
          uint64_t(reverse32(xpow_mod(bits - 1))) << 32};
}

constexpr FoldConst kFold128 = fold_const(128);
constexpr FoldConst kFold256 = fold_const(256);
constexpr FoldConst kFold384 = fold_const(384);
constexpr FoldConst kFold512 = fold_const(512);
constexpr FoldConst kFold1024 = fold_const(1024);
constexpr FoldConst kFold2048 = fold_const(2048);
constexpr FoldConst kFold4096 = fold_const(4096);

#endif  // __x86_64__ || QZR_CRC_ARM64

#if defined(__x86_64__)

// Finishes a folded run: the register for the 16 bytes of x, then the
// table method over the n < 16 bytes left at p.
inline uint32_t finish(__m128i x, const unsigned char* p, size_t n) noexcept {
  unsigned char last[16];
  std::memcpy(last, &x, sizeof last);
  return update_table(update_table(0, last, sizeof last), p, n);
}

// The residue of block x moved forward by the distance of k.
__attribute__((target("pclmul"))) inline __m128i fold128(__m128i x, __m128i k) noexcept {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// c as a register: the multiplier of the low qword in the low qword.
__attribute__((target("pclmul"))) inline __m128i const128(FoldConst c) noexcept {
  return _mm_set_epi64x(static_cast<long long>(c.lo_part), static_cast<long long>(c.hi_part));
}

// The 16 bytes at p, any alignment.
__attribute__((target("pclmul"))) inline __m128i load128(const unsigned char* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// 128-bit folding over n bytes at p, eight blocks in flight; returns the
// new raw register. Short inputs go to the table method.
__attribute__((target("pclmul"))) uint32_t update_pclmul(uint32_t crc, const unsigned char* p,
                                                         size_t n) noexcept {
  if (n < 256) return update_table(crc, p, n);

  // Named accumulators rather than an array: GCC keeps an array of
  // vectors in memory and the loop then waits on store forwarding.
  __m128i x0 = load128(p), x1 = load128(p + 16), x2 = load128(p + 32), x3 = load128(p + 48);
  __m128i x4 = load128(p + 64), x5 = load128(p + 80), x6 = load128(p + 96), x7 = load128(p + 112);
  // XOR-ing the register into the first four bytes continues the running
  // value, the same as the table method's first step.
  x0 = _mm_xor_si128(x0, _mm_cvtsi32_si128(static_cast<int>(crc)));
  p += 128;
  n -= 128;

  const __m128i k1024 = const128(kFold1024);
  while (n >= 128) {
    x0 = _mm_xor_si128(fold128(x0, k1024), load128(p));
    x1 = _mm_xor_si128(fold128(x1, k1024), load128(p + 16));
    x2 = _mm_xor_si128(fold128(x2, k1024), load128(p + 32));
    x3 = _mm_xor_si128(fold128(x3, k1024), load128(p + 48));
    x4 = _mm_xor_si128(fold128(x4, k1024), load128(p + 64));
    x5 = _mm_xor_si128(fold128(x5, k1024), load128(p + 80));
    x6 = _mm_xor_si128(fold128(x6, k1024), load128(p + 96));
    x7 = _mm_xor_si128(fold128(x7, k1024), load128(p + 112));
    p += 128;
    n -= 128;
  }

  const __m128i k128 = const128(kFold128);
  __m128i acc = _mm_xor_si128(fold128(x0, k128), x1);
  acc = _mm_xor_si128(fold128(acc, k128), x2);
  acc = _mm_xor_si128(fold128(acc, k128), x3);
  acc = _mm_xor_si128(fold128(acc, k128), x4);
  acc = _mm_xor_si128(fold128(acc, k128), x5);
  acc = _mm_xor_si128(fold128(acc, k128), x6);
  acc = _mm_xor_si128(fold128(acc, k128), x7);
  while (n >= 16) {
    acc = _mm_xor_si128(fold128(acc, k128), load128(p));
    p += 16;
    n -= 16;
  }
  return finish(acc, p, n);
}

#define QZR_TARGET_512 __attribute__((target("avx512f,vpclmulqdq,pclmul")))

// fold128 on each of the four lanes of x, with the lanes of k.
QZR_TARGET_512 inline __m512i fold512(__m512i x, __m512i k) noexcept {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11));
}

// The same constants in all four 128-bit lanes.
QZR_TARGET_512 inline __m512i const512(FoldConst c) noexcept {
  const auto hi = static_cast<long long>(c.hi_part), lo = static_cast<long long>(c.lo_part);
  return _mm512_set_epi64(lo, hi, lo, hi, lo, hi, lo, hi);
}

// The 64 bytes at p, any alignment.
QZR_TARGET_512 inline __m512i load512(const unsigned char* p) noexcept {
  return _mm512_loadu_si512(p);
}

// One 512-bit fold step: the four lanes of x moved forward by the distance of k, and the 64
// bytes at p added. 0x96 is a three-way XOR: both products and the new data.
QZR_TARGET_512 inline __m512i fold512_add(__m512i x, __m512i k, const unsigned char* p) noexcept {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                   _mm512_clmulepi64_epi128(x, k, 0x11), load512(p), 0x96);
}

// 512-bit folding over n bytes at p, eight 64-byte blocks in flight; returns the new raw
// register. Inputs too short to pay for it go to the 128-bit path.
QZR_TARGET_512 uint32_t update_vpclmul(uint32_t crc, const unsigned char* p, size_t n) noexcept {
  if (n < 1024) return update_pclmul(crc, p, n);

  // Eight accumulators: each step's two products wait on the step before in the same
  // accumulator, so with four the multiplier sat idle for part of each multiply's latency.
  __m512i z0 = load512(p), z1 = load512(p + 64), z2 = load512(p + 128), z3 = load512(p + 192);
  __m512i z4 = load512(p + 256), z5 = load512(p + 320), z6 = load512(p + 384);
  __m512i z7 = load512(p + 448);
  z0 = _mm512_xor_si512(z0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  p += 512;
  n -= 512;

  const __m512i k4096 = const512(kFold4096);
  while (n >= 512) {
    z0 = fold512_add(z0, k4096, p);
    z1 = fold512_add(z1, k4096, p + 64);
    z2 = fold512_add(z2, k4096, p + 128);
    z3 = fold512_add(z3, k4096, p + 192);
    z4 = fold512_add(z4, k4096, p + 256);
    z5 = fold512_add(z5, k4096, p + 320);
    z6 = fold512_add(z6, k4096, p + 384);
    z7 = fold512_add(z7, k4096, p + 448);
    p += 512;
    n -= 512;
  }

  // The first four move forward 256 bytes onto the last four, leaving four in flight.
  const __m512i k2048 = const512(kFold2048);
  z0 = _mm512_xor_si512(fold512(z0, k2048), z4);
  z1 = _mm512_xor_si512(fold512(z1, k2048), z5);
  z2 = _mm512_xor_si512(fold512(z2, k2048), z6);
  z3 = _mm512_xor_si512(fold512(z3, k2048), z7);
  if (n >= 256) {
    z0 = fold512_add(z0, k2048, p);
    z1 = fold512_add(z1, k2048, p + 64);
    z2 = fold512_add(z2, k2048, p + 128);
    z3 = fold512_add(z3, k2048, p + 192);
    p += 256;
    n -= 256;
  }

  const __m512i k512 = const512(kFold512);
  __m512i z = _mm512_xor_si512(fold512(z0, k512), z1);
  z = _mm512_xor_si512(fold512(z, k512), z2);
  z = _mm512_xor_si512(fold512(z, k512), z3);
  while (n >= 64) {
    z = _mm512_xor_si512(fold512(z, k512), load512(p));
    p += 64;
    n -= 64;
  }

  // Lanes 0..2 move forward by 384, 256 and 128 bits onto lane 3; lane 3
  // itself gets zero constants and drops out of the product.
  const __m512i klanes = _mm512_set_epi64(0, 0,
      static_cast<long long>(kFold128.lo_part), static_cast<long long>(kFold128.hi_part),
      static_cast<long long>(kFold256.lo_part), static_cast<long long>(kFold256.hi_part),
      static_cast<long long>(kFold384.lo_part), static_cast<long long>(kFold384.hi_part));
  // Through memory rather than lane extracts: once per call, and GCC 12's
  // extract intrinsic trips -Wmaybe-uninitialized.
  unsigned char lanes[2][64];
  _mm512_storeu_si512(lanes[0], fold512(z, klanes));
  _mm512_storeu_si512(lanes[1], z);
  __m128i acc = _mm_xor_si128(_mm_xor_si128(load128(lanes[0]), load128(lanes[0] + 16)),
                              _mm_xor_si128(load128(lanes[0] + 32), load128(lanes[1] + 48)));

  const __m128i k128 = const128(kFold128);
  while (n >= 16) {
    acc = _mm_xor_si128(fold128(acc, k128), load128(p));
    p += 16;
    n -= 16;
  }
  return finish(acc, p, n);
}

#undef QZR_TARGET_512

// Bit flags of what the processor and the operating system offer.
enum : unsigned { kHasPclmul = 1u, kHasVpclmul = 2u };

// Asks cpuid, and xgetbv for the register state the OS saves.
unsigned detect_x86() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  unsigned flags = 0;
  if (c & bit_PCLMUL) flags |= kHasPclmul;
  const bool osxsave = (c & bit_OSXSAVE) != 0;
  if (!(flags & kHasPclmul) || !osxsave) return flags;

  // The 512-bit path needs the OS to save the SSE, AVX, opmask and both
  // upper ZMM states (XCR0 bits 1, 2, 5, 6, 7), not just the CPU to have it.
  unsigned xcr0_lo = 0, xcr0_hi = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 0xE6u) != 0xE6u) return flags;
  if (__get_cpuid_max(0, nullptr) < 7) return flags;
  __cpuid_count(7, 0, a, b, c, d);
  if ((b & bit_AVX512F) && (c & bit_VPCLMULQDQ)) flags |= kHasVpclmul;
  return flags;
}

// detect_x86(), asked once per process.
unsigned cpu_flags() noexcept {
  static const unsigned flags = detect_x86();
  return flags;
}

#endif  // __x86_64__

#if defined(QZR_CRC_ARM64)

// ---- The ARMv8 CRC32 instructions and PMULL folding --------------------------
//
// __crc32d(c, v) feeds the eight bytes of v, read little-endian, into the raw
// register c: the same step as the table method over those bytes. The
// library is built for the base architecture, where both extensions are
// optional, so only the functions marked below use them, and they are called
// only once the kernel has said the processor has them.

#define QZR_TARGET_CRC __attribute__((target("+crc")))
#define QZR_TARGET_PMULL __attribute__((target("+crc+crypto")))

// The eight bytes at p as a little-endian word, any alignment.
inline uint64_t load_le64(const unsigned char* p) noexcept {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The register after the n bytes at p, in one chain of CRC32 instructions:
// each waits for the one before, so the chain runs at one word per latency.
QZR_TARGET_CRC uint32_t crc32_chain(uint32_t crc, const unsigned char* p, size_t n) noexcept {
  // Byte steps up to an 8-byte boundary, so that no word load splits a cache line.
  for (; n && (reinterpret_cast<std::uintptr_t>(p) & 7u); --n) crc = __crc32b(crc, *p++);
  for (; n >= 32; p += 32, n -= 32) {
    crc = __crc32d(crc, load_le64(p));
    crc = __crc32d(crc, load_le64(p + 8));
    crc = __crc32d(crc, load_le64(p + 16));
    crc = __crc32d(crc, load_le64(p + 24));
  }
  for (; n >= 8; p += 8, n -= 8) crc = __crc32d(crc, load_le64(p));
  for (; n; --n) crc = __crc32b(crc, *p++);
  return crc;
}

// The carry-less product of a and b, 63 bits.
inline uint64_t clmul32(uint32_t a, uint32_t b) noexcept {
  uint64_t r = 0;
  for (int i = 0; i < 32; ++i) r ^= (uint64_t{a} << i) & (0 - uint64_t{(b >> i) & 1u});
  return r;
}

// Multiplier that moves a register forward over `bytes` zero bytes with
// shift_register(): x^(8 * bytes - 33) mod P, reflected. The product of two
// reflected 32-bit values reads as a 64-bit reflected value times x, and a
// CRC32 step over it from a zero register multiplies by x^32, hence 33.
constexpr uint32_t shift_const(size_t bytes) {
  return reverse32(xpow_mod(static_cast<uint32_t>(8 * bytes - 33)));
}

// The register `crc` moved forward over as many zero bytes as k was made for.
QZR_TARGET_CRC inline uint32_t shift_register(uint32_t crc, uint32_t k) noexcept {
  return __crc32d(0, clmul32(crc, k));
}

// Three chains over three neighbouring stretches of kChain bytes each, the
// last two started from zero, joined by moving the first two forward over
// the stretches after them. The multiplications are done in software, as
// this path also serves processors without PMULL; they overlap the next
// step's chains and cost few instructions next to the 3 * kChain / 8 steps.
// p is 8-byte aligned and n at least 3 * kChain.
template <size_t kChain>
QZR_TARGET_CRC inline uint32_t crc32_three_chains(uint32_t crc, const unsigned char*& p,
                                                  size_t& n) noexcept {
  constexpr uint32_t kOne = shift_const(kChain), kTwo = shift_const(2 * kChain);
  do {
    uint32_t a = crc, b = 0, c = 0;
    for (size_t i = 0; i < kChain; i += 8) {
      a = __crc32d(a, load_le64(p + i));
      b = __crc32d(b, load_le64(p + kChain + i));
      c = __crc32d(c, load_le64(p + 2 * kChain + i));
    }
    crc = shift_register(a, kTwo) ^ shift_register(b, kOne) ^ c;
    p += 3 * kChain;
    n -= 3 * kChain;
  } while (n >= 3 * kChain);
  return crc;
}

// The CRC32 instructions over n bytes at p, three chains at a time where the
// input is long enough; returns the new raw register.
QZR_TARGET_CRC uint32_t update_crc32(uint32_t crc, const unsigned char* p, size_t n) noexcept {
  for (; n && (reinterpret_cast<std::uintptr_t>(p) & 7u); --n) crc = __crc32b(crc, *p++);
  if (n >= 3 * 4096) crc = crc32_three_chains<4096>(crc, p, n);
  if (n >= 3 * 256) crc = crc32_three_chains<256>(crc, p, n);
  return crc32_chain(crc, p, n);
}

// The 16 bytes at p as two 64-bit lanes, lane 0 from the first eight; any alignment.
QZR_TARGET_PMULL inline uint64x2_t load_q(const unsigned char* p) noexcept {
  return vreinterpretq_u64_u8(vld1q_u8(p));
}

// c as a register: the multiplier of lane 0 in lane 0.
QZR_TARGET_PMULL inline poly64x2_t const_q(FoldConst c) noexcept {
  return vcombine_p64(vcreate_p64(c.hi_part), vcreate_p64(c.lo_part));
}

// The residue of block x moved forward by the distance of k.
QZR_TARGET_PMULL inline uint64x2_t fold_q(uint64x2_t x, poly64x2_t k) noexcept {
  const poly64x2_t xp = vreinterpretq_p64_u64(x);
  const poly128_t lo = vmull_p64(vgetq_lane_p64(xp, 0), vgetq_lane_p64(k, 0));
  const poly128_t hi = vmull_high_p64(xp, k);
  return veorq_u64(vreinterpretq_u64_p128(lo), vreinterpretq_u64_p128(hi));
}

// fold_q(x, k) with the 16 bytes at p added.
QZR_TARGET_PMULL inline uint64x2_t fold_q_add(uint64x2_t x, poly64x2_t k,
                                              const unsigned char* p) noexcept {
  return veorq_u64(fold_q(x, k), load_q(p));
}

// 128-bit folding with PMULL over n bytes at p, eight blocks in flight, the
// last block and the tail through the CRC32 instructions; returns the new
// raw register. Short inputs go to the CRC32 instructions alone.
QZR_TARGET_PMULL uint32_t update_pmull(uint32_t crc, const unsigned char* p, size_t n) noexcept {
  if (n < 256) return update_crc32(crc, p, n);

  uint64x2_t x0 = load_q(p), x1 = load_q(p + 16), x2 = load_q(p + 32), x3 = load_q(p + 48);
  uint64x2_t x4 = load_q(p + 64), x5 = load_q(p + 80), x6 = load_q(p + 96), x7 = load_q(p + 112);
  // XOR-ing the register into the first four bytes continues the running value.
  x0 = veorq_u64(x0, vcombine_u64(vcreate_u64(crc), vcreate_u64(0)));
  p += 128;
  n -= 128;

  const poly64x2_t k1024 = const_q(kFold1024);
  for (; n >= 128; p += 128, n -= 128) {
    x0 = fold_q_add(x0, k1024, p);
    x1 = fold_q_add(x1, k1024, p + 16);
    x2 = fold_q_add(x2, k1024, p + 32);
    x3 = fold_q_add(x3, k1024, p + 48);
    x4 = fold_q_add(x4, k1024, p + 64);
    x5 = fold_q_add(x5, k1024, p + 80);
    x6 = fold_q_add(x6, k1024, p + 96);
    x7 = fold_q_add(x7, k1024, p + 112);
  }

  const poly64x2_t k128 = const_q(kFold128);
  uint64x2_t acc = veorq_u64(fold_q(x0, k128), x1);
  acc = veorq_u64(fold_q(acc, k128), x2);
  acc = veorq_u64(fold_q(acc, k128), x3);
  acc = veorq_u64(fold_q(acc, k128), x4);
  acc = veorq_u64(fold_q(acc, k128), x5);
  acc = veorq_u64(fold_q(acc, k128), x6);
  acc = veorq_u64(fold_q(acc, k128), x7);
  for (; n >= 16; p += 16, n -= 16) acc = fold_q_add(acc, k128, p);

  const uint32_t last = __crc32d(__crc32d(0, vgetq_lane_u64(acc, 0)), vgetq_lane_u64(acc, 1));
  return crc32_chain(last, p, n);
}

#undef QZR_TARGET_CRC
#undef QZR_TARGET_PMULL

// Bit flags of what the processor offers, as the kernel reports it.
enum : unsigned { kHasCrc32 = 1u, kHasPmull = 2u };

// Reads the kernel's hardware capabilities. The folding path finishes with
// the CRC32 instructions, so it needs both.
unsigned detect_arm64() noexcept {
  const unsigned long hwcap = getauxval(AT_HWCAP);
  unsigned flags = 0;
  if (hwcap & HWCAP_CRC32) flags |= kHasCrc32;
  if ((flags & kHasCrc32) && (hwcap & HWCAP_PMULL)) flags |= kHasPmull;
  return flags;
}

// detect_arm64(), asked once per process, on first use.
unsigned cpu_flags() noexcept {
  static const unsigned flags = detect_arm64();
  return flags;
}

#endif  // QZR_CRC_ARM64

}  // namespace

namespace qzr::crc {

bool supported(Impl impl) noexcept {
  switch (impl) {
    case Impl::Table:
      return true;
#if defined(__x86_64__)
    case Impl::Pclmul:
      return (cpu_flags() & kHasPclmul) != 0;
    case Impl::Vpclmul:
      return (cpu_flags() & kHasVpclmul) != 0;
#else
    case Impl::Pclmul:
    case Impl::Vpclmul:
      return false;
#endif
#if defined(QZR_CRC_ARM64)
    case Impl::Crc32:
      return (cpu_flags() & kHasCrc32) != 0;
    case Impl::Pmull:
      return (cpu_flags() & kHasPmull) != 0;
#else
    case Impl::Crc32:
    case Impl::Pmull:
      return false;
#endif
  }
  return false;
}

Impl best() noexcept {
  for (Impl impl : {Impl::Vpclmul, Impl::Pclmul, Impl::Pmull, Impl::Crc32})
    if (supported(impl)) return impl;
  return Impl::Table;
}

const char* name(Impl impl) noexcept {
  switch (impl) {
    case Impl::Table:
      return "table";
    case Impl::Pclmul:
      return "pclmul";
    case Impl::Vpclmul:
      return "vpclmul";
    case Impl::Crc32:
      return "crc32";
    case Impl::Pmull:
      return "pmull";
  }
  return "?";
}

bool use(Impl impl) noexcept {
  if (!supported(impl)) return false;
  chosen.store(static_cast<int>(impl), std::memory_order_relaxed);
  return true;
}

Impl in_use() noexcept {
  const int c = chosen.load(std::memory_order_relaxed);
  return c < 0 ? best() : static_cast<Impl>(c);
}

uint32_t update(Impl impl, uint32_t crc, const void* data, size_t n) noexcept {
  ensure_crc_table();
  const auto* p = static_cast<const unsigned char*>(data);
  switch (impl) {
#if defined(__x86_64__)
    case Impl::Vpclmul:
      if (supported(impl)) return update_vpclmul(crc, p, n);
      break;
    case Impl::Pclmul:
      if (supported(impl)) return update_pclmul(crc, p, n);
      break;
#endif
#if defined(QZR_CRC_ARM64)
    case Impl::Pmull:
      if (supported(impl)) return update_pmull(crc, p, n);
      break;
    case Impl::Crc32:
      if (supported(impl)) return update_crc32(crc, p, n);
      break;
#endif
    default:
      break;
  }
  return update_table(crc, p, n);
}

uint32_t update(uint32_t crc, const void* data, size_t n) noexcept {
  return update(in_use(), crc, data, n);
}

}  // namespace qzr::crc

namespace {

// Releases a buffer from qzr::mem::allocate.
struct FreeDeleter {
  void operator()(unsigned char* p) const noexcept { std::free(p); }
};

// The block buffer at the first 64-byte boundary of what was allocated for it, so that no
// 512-bit load of the fold straddles two cache lines.
unsigned char* alignedBlock(unsigned char* raw) noexcept {
  const auto a = reinterpret_cast<std::uintptr_t>(raw);
  return raw + ((64 - a % 64) % 64);
}

}  // namespace

// Reads the file at `path` to its end, or to the first read error, and
// returns the raw register after its last byte, starting from `start`;
// 0 when the file cannot be opened (errno as open left it). A file larger
// than the stack buffer that finds no memory for its block buffer is read on
// through the stack buffer: slower, the same value.
static uint32_t update_crc(uint32_t start, const char* path, bool regularOnly = false) noexcept {
  int flags = O_RDONLY | O_CLOEXEC;
  // Non-blocking, so that opening a FIFO does not wait for a writer; it changes nothing for the
  // regular file that is then read.
  if (regularOnly) flags |= O_NOFOLLOW | O_NONBLOCK;
#ifdef O_LARGEFILE
  // Files of 2 GiB and more on 32-bit hosts, even if built without
  // 64-bit file offsets.
  flags |= O_LARGEFILE;
#endif
  int fd;
  do fd = ::open(path, flags);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  if (regularOnly) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      errno = EINVAL;
      return 0;
    }
  }

  // Most files asked about are small: they are read into a stack buffer,
  // and the large block is allocated only when the first read fills it.
  unsigned char small[8192];
  unsigned char* buf = small;
  size_t cap = sizeof small;
  std::unique_ptr<unsigned char, FreeDeleter> big;
  bool askedForBig = false;

  uint32_t crc = start;
  for (;;) {
    const ssize_t got = ::read(fd, buf, cap);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;  // a read error ends the sum as if the file ended here
    }
    if (got == 0) break;
    crc = qzr::crc::update(crc, buf, static_cast<size_t>(got));
    if (!askedForBig && static_cast<size_t>(got) == cap) {
      askedForBig = true;
      big.reset(static_cast<unsigned char*>(qzr::mem::allocate(qzr::crc::kReadBlock + 63)));
      if (!big) continue;  // no memory: the stack buffer serves on
      buf = alignedBlock(big.get());
      cap = qzr::crc::kReadBlock;
      // Larger read-ahead for a long uncached file; fails harmlessly on
      // pipes and /proc files.
      (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
  }
  ::close(fd);
  return crc;
}

// The file's CRC-32 with the zero rule; see crc4.h. Nothing in the walk
// throws, so no exception can leave the library.
uint32_t qzr::crc::regularFileCrc32(const char* path) noexcept {
  const uint32_t v = update_crc(0xFFFFFFFFu, path, true);
  return v == 0 ? 0 : v ^ 0xFFFFFFFFu;
}

uint32_t compute_crc32(const char* path) noexcept {
  const uint32_t v = update_crc(0xFFFFFFFFu, path);
  // 0 before the complement (empty file, or a sum that cancels the
  // initial value) is reported as 0, the same as an unopenable file.
  return v == 0 ? 0 : v ^ 0xFFFFFFFFu;
}
