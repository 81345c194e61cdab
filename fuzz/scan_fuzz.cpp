// The shared support on any bytes: the number scanner against the C library's own conversions in
// the C locale (strtoll, strtoull, sscanf), its view forms against its NUL-terminated forms, and
// the whole-file readers against the bytes of the file they read.
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "file_reader.h"
#include "fuzz_support.h"
#include "scan.h"

#define CHECK(cond)                                                          \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                          \
    }                                                                        \
  } while (0)

namespace {

namespace scan = qzr::scan;

// Where a C-library conversion that fails at p gives up: past the white space and the sign it
// skipped. Every start between p and there fails the same way, so the walk may jump there.
const char* pastSpaceAndSign(const char* p) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '+' || *p == '-') ++p;
  return p;
}

// One number at `at` both ways: the NUL-terminated form on z + at against the C library's
// conversion, then the view form on the rest of `exact` (the same bytes, unterminated) against
// the NUL-terminated form. Returns how many bytes the number took, 0 when there was none.
template <class T, class Scan, class Convert>
std::size_t compareOne(const char* z, const char* exact, std::size_t size, std::size_t at,
                       Scan scanNumber, Convert convert) {
  const char* p = z + at;
  char* end = nullptr;
  errno = 0;
  const T want = convert(p, &end);
  // The conversion read a number exactly when its end pointer moved: past a digit, that is.
  const bool wantRead = end != p;

  constexpr T kUntouched = 42;
  const char* q = p;
  T got = kUntouched;
  const bool read = scanNumber(q, got);
  CHECK(read == wantRead);
  CHECK(read ? got == want : got == kUntouched);
  CHECK(q == (read ? end : p));
  const std::size_t taken = static_cast<std::size_t>(q - p);

  std::string_view view(exact + at, size - at);
  T gotView = kUntouched;
  CHECK(scanNumber(view, gotView) == read);
  CHECK(gotView == got);
  CHECK(view.data() == exact + at + taken);
  CHECK(view.size() == size - at - taken);
  return taken;
}

// Walks the input from start to end, number after number, through both scanners and both forms.
// The walk is linear: after a number it goes on at the number's end, after a failure past what
// the failure skipped.
void compareNumbers(const char* z, const char* exact, std::size_t size) {
  std::size_t at = 0;
  while (at < size) {
    const char* p = z + at;
    const char* nonSpace = p;
    while (std::isspace(static_cast<unsigned char>(*nonSpace))) ++nonSpace;
    CHECK(scan::skipSpace(p) == nonSpace);
    std::string_view rest = scan::skipSpace(std::string_view(exact + at, size - at));
    // The view goes on past an embedded NUL, which is no white space: both stop at it.
    CHECK(rest.data() == exact + (nonSpace - z));

    const std::size_t signedTaken = compareOne<long long>(
        z, exact, size, at,
        [](auto& cursor, long long& out) { return scan::signedNumber(cursor, out); },
        [](const char* s, char** e) { return std::strtoll(s, e, 10); });
    const std::size_t unsignedTaken = compareOne<unsigned long long>(
        z, exact, size, at,
        [](auto& cursor, unsigned long long& out) { return scan::unsignedNumber(cursor, out); },
        [](const char* s, char** e) { return std::strtoull(s, e, 10); });
    // One grammar for both: white space, a sign, digits.
    CHECK(signedTaken == unsignedTaken);

    const std::size_t skipped = static_cast<std::size_t>(pastSpaceAndSign(p) - p);
    at += signedTaken > 0 ? signedTaken : (skipped > 0 ? skipped : 1);
  }
}

// The line as "%s %lld %lld %lld %lld" reads it.
void compareWordAndNumbers(const char* z) {
  long long want[4] = {42, 42, 42, 42};
  int wantRead = std::sscanf(z, "%*s %lld %lld %lld %lld", &want[0], &want[1], &want[2], &want[3]);
  if (wantRead < 0) wantRead = 0;  // EOF: nothing but white space
  long long got[4] = {42, 42, 42, 42};
  CHECK(scan::wordAndNumbers(z, got, 4) == wantRead);
  for (int i = 0; i < 4; ++i) CHECK(got[i] == want[i]);
}

bool sameBytes(std::string_view got, const std::uint8_t* data, std::size_t size) {
  return got.size() == size && (size == 0 || std::memcmp(got.data(), data, size) == 0);
}

// The input as /proc/scan through a growing buffer that starts small and may not pass 4 KiB, so
// most inputs cross several of its steps and the long ones meet its limit.
void compareWholeFile(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kLimit = 4096;
  const std::size_t initial = 2 + (size > 0 ? data[0] % 40 : 0);
  std::size_t largest = initial;
  while (largest * 2 <= kLimit) largest *= 2;

  qzr::WholeFile file(initial, kLimit);
  for (int pass = 0; pass < 2; ++pass) {  // the second read reuses the buffer of the first
    const qzr::ReadResult r = file.read("/proc/scan");
    // A file that fills the largest buffer to its last byte may be refused: the reader cannot
    // tell it has reached the end without room for one byte more.
    const bool mayFail = size + 1 == largest;
    if (size + 1 < largest || (mayFail && r == qzr::ReadResult::ok)) {
      CHECK(r == qzr::ReadResult::ok);
      CHECK(sameBytes(file.text(), data, size));
      CHECK(file.data()[size] == '\0');
    } else {
      CHECK(r == qzr::ReadResult::noMemory);
      CHECK(file.size() == 0);
      CHECK(file.data()[0] == '\0');
      CHECK(file.failedSize() > kLimit);
    }
  }

  // One buffer kept across inputs: after a longer file, a shorter one shows only its own bytes.
  static qzr::WholeFile kept(16, std::size_t{1} << 24);
  CHECK(kept.read("/proc/scan") == qzr::ReadResult::ok);
  CHECK(sameBytes(kept.text(), data, size));
  CHECK(kept.data()[size] == '\0');
  CHECK(kept.read("/proc/scan-missing") == qzr::ReadResult::cannotOpen);
  CHECK(kept.size() == 0 && kept.data()[0] == '\0');
}

// The input as /proc/scan into fixed buffers, each allocated to its exact size so that a write
// past it is caught: none at all, a terminator only, one cut short and one that fits.
void compareFixedBuffer(const std::uint8_t* data, std::size_t size) {
  const std::size_t some = 1 + (size > 0 ? data[size - 1] % 64u : 0u);
  const std::size_t sizes[] = {0, 1, 2, some, size, size + 1};
  for (std::size_t n : sizes) {
    std::unique_ptr<char[]> buf(new char[n]);
    std::size_t length = 99;
    CHECK(qzr::readFileInto("/proc/scan", buf.get(), n, &length) == qzr::ReadResult::ok);
    if (n == 0) {
      CHECK(length == 0);
      continue;
    }
    const std::size_t want = size < n - 1 ? size : n - 1;
    CHECK(length == want);
    CHECK(want == 0 || std::memcmp(buf.get(), data, want) == 0);
    CHECK(buf[length] == '\0');
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_ALL, "C");
  // The scanner's character classes are the C locale's, byte for byte.
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    CHECK(scan::isSpace(ch) == (std::isspace(c) != 0));
    CHECK(scan::isDigit(ch) == (std::isdigit(c) != 0));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The same bytes twice: NUL-terminated for the C library and the pointer forms, and in a
  // buffer of exactly their size for the view forms, which must never read past it.
  std::unique_ptr<char[]> z(new char[size + 1]);
  std::unique_ptr<char[]> exact(new char[size]);
  if (size > 0) {
    std::memcpy(z.get(), data, size);
    std::memcpy(exact.get(), data, size);
  }
  z[size] = '\0';
  compareNumbers(z.get(), exact.get(), size);
  compareWordAndNumbers(z.get());

  qzr::fuzz::put("scan", data, size);
  compareWholeFile(data, size);
  compareFixedBuffer(data, size);
  return 0;
}
