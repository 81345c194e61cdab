/*
 * Converts native bytes to Java's modified UTF-8, with decode() deciding what counts as a
 * well-formed sequence for both public functions. NUL and four-byte sequences are the only valid
 * UTF-8 that the modified form writes differently.
 */
#include "utf8.h"

#include <cstdint>

namespace qzr::utf8 {

namespace {

// Decodes one well-formed UTF-8 sequence at p (at most n bytes). Returns its length and sets cp,
// or 0 when the bytes there do not form one.
std::size_t decode(const unsigned char* p, std::size_t n, std::uint32_t& cp) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // The i < n test makes a sequence cut off by the end of the view fail instead of reading past
  // it.
  auto cont = [&](std::size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  // C0 and C1 are left out because a two-byte form led by either would only be an overlong ASCII
  // byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) return 0;
    cp = (std::uint32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    cp = (std::uint32_t(b0 & 0x0F) << 12) | (std::uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    // E0 followed by 80..9F gives a value below 0x800, and ED followed by A0..BF gives a
    // surrogate; both are rejected.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;  // overlong, or a surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    cp = (std::uint32_t(b0 & 0x07) << 18) | (std::uint32_t(p[1] & 0x3F) << 12) |
         (std::uint32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
    // F0 followed by 80..8F is overlong, and F4 followed by 90 or above is past U+10FFFF.
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;  // C0, C1, F5..FF and stray continuation bytes
}

void put3(std::uint32_t unit, std::string& out) {
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

}  // namespace

bool isModifiedUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (p[i] != 0 && p[i] < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t cp;
    std::size_t len = p[i] ? decode(p + i, n - i, cp) : 0;
    // A valid four-byte character must become a surrogate pair, so the bytes cannot be handed over
    // as they are.
    if (len == 0 || len == 4) return false;  // NUL, invalid, or needing a surrogate pair
    i += len;
  }
  return true;
}

void appendModified(std::string_view bytes, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Output is never shorter than input, so reserving n avoids regrowth when the bytes pass
  // unchanged.
  out.reserve(out.size() + n);
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b != 0 && b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    if (b == 0) {
      out += '\xC0';
      out += '\x80';
      ++i;
      continue;
    }
    std::uint32_t cp;
    std::size_t len = decode(p + i, n - i, cp);
    if (len == 0) {
      // Only one byte is consumed, so the bytes after a bad lead byte are examined again on their
      // own.
      put3(0xFFFD, out);
      ++i;
    } else if (len == 4) {
      // For example U+1F600 becomes 0xF600, giving the high unit 0xD83D and the low unit 0xDE00.
      cp -= 0x10000;
      put3(0xD800 | (cp >> 10), out);
      put3(0xDC00 | (cp & 0x3FF), out);
      i += 4;
    } else {
      out.append(reinterpret_cast<const char*>(p + i), len);
      i += len;
    }
  }
}

}  // namespace qzr::utf8
