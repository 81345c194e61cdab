// The modified UTF-8 conversion and the line reader, on any bytes: the result is always valid
// modified UTF-8 (checked by an independent decoder), and valid input passes unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "line_reader.h"
#include "utf8.h"

namespace {

// True when s is well-formed modified UTF-8: no NUL byte, no 4-byte forms, no overlong forms
// except C0 80, surrogates only as high-then-low pairs.
bool wellFormed(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0, n = s.size();
  bool wantLow = false;
  while (i < n) {
    unsigned c = p[i];
    unsigned cp;
    std::size_t len;
    if (c == 0) return false;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) {
      if (i + 1 >= n || (p[i + 1] & 0xC0) != 0x80) return false;
      cp = ((c & 0x1F) << 6) | (p[i + 1] & 0x3F);
      if (cp < 0x80 && cp != 0) return false;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      if (i + 2 >= n || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
      cp = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      if (cp < 0x800) return false;
      len = 3;
    } else {
      return false;
    }
    bool high = cp >= 0xD800 && cp <= 0xDBFF, low = cp >= 0xDC00 && cp <= 0xDFFF;
    if (wantLow != low) return false;
    wantLow = high;
    i += len;
  }
  return !wantLow;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string out;
  qzr::utf8::appendModified(in, out);
  if (!wellFormed(out)) std::abort();
  if (qzr::utf8::isModifiedUtf8(in) && out != in) std::abort();
  if (!qzr::utf8::isModifiedUtf8(out) && out.find('\xC0') == std::string::npos &&
      out.find('\xED') == std::string::npos)
    std::abort();

  // Lines of any length: every piece fits the buffer and the pieces add up to the file.
  qzr::fuzz::put("lines", data, size);
  qzr::LineReader reader("/proc/lines");
  char line[64];
  std::size_t total = 0;
  while (reader.next(line, sizeof line)) {
    std::size_t n = 0;
    while (n < sizeof line && line[n]) ++n;
    if (n >= sizeof line) std::abort();
    // Embedded NUL bytes shorten what C sees; count the raw piece by its newline instead.
    const void* nl = std::memchr(data + total, '\n', size - total < 63 ? size - total : 63);
    total += nl ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nl) - (data + total)) + 1
                : (size - total < 63 ? size - total : 63);
  }
  if (total != size) std::abort();
  return 0;
}
