// The one number scanner of the providers: decimal numbers in the kernel's text files, read as
// the C library's conversions read them, whatever locale the process runs in.
//
// White space is what the C locale's isspace() accepts: blank, tab, newline, vertical tab, form
// feed and carriage return. A number beyond what its type holds saturates at the type's limit
// and all its digits are consumed, as strtoll() and strtoull() do. Each function comes in two
// forms: over a NUL-terminated string (the cursor `p` moves past the number) and over a
// string_view (the number is taken off its front). Neither reads past the terminator or the view.
#ifndef QZR_SCAN_H
#define QZR_SCAN_H

#include <cstddef>
#include <string_view>

namespace qzr::scan {

constexpr bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Skips white space.
const char* skipSpace(const char* p);
std::string_view skipSpace(std::string_view s);

// As "%lld" (and "%d", kept wide; the caller narrows): white space, an optional sign, decimal
// digits. Saturates at LLONG_MIN and LLONG_MAX. False, with nothing consumed, when no digit
// follows the white space and the sign.
bool signedNumber(const char*& p, long long& out);
bool signedNumber(std::string_view& s, long long& out);

// As "%llu" (and "%lu"): white space, an optional sign, decimal digits. A minus sign negates
// modulo 2^64, as strtoull() does; a number past 2^64 - 1 saturates there, signed or not.
bool unsignedNumber(const char*& p, unsigned long long& out);
bool unsignedNumber(std::string_view& s, unsigned long long& out);

// As "%s %lld %lld ...": one word of any length (skipped, its characters not kept), then up to
// `count` signed numbers into `values`. Returns how many were read.
int wordAndNumbers(const char* line, long long* values, int count);

}  // namespace qzr::scan

#endif
