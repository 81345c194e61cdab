/*
 * Reads a first word and then signed decimals from a NUL-terminated line, with strtoll converting
 * each number once a digit check shows one is there.
 */
#include "text.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace qzr::text {

namespace {

bool space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char* skipSpace(const char* p) {
  while (*p && space(*p)) ++p;
  return p;
}

// Reads one number as %lld does (after white space, an optional sign, decimal digits).
bool number(const char*& p, long long* out) {
  p = skipSpace(p);
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  if (!std::isdigit(static_cast<unsigned char>(*q))) return false;
  char* end = nullptr;
  // strtoll clamps a number out of range and sets ERANGE; restoring errno leaves the caller's
  // errno untouched by a clamped value.
  int saved = errno;
  long long v = std::strtoll(p, &end, 10);
  errno = saved;
  p = end;
  *out = v;
  return true;
}

}  // namespace

int scanWordAndNumbers(const char* line, long long* values, int count) {
  const char* p = skipSpace(line);
  if (!*p) return 0;
  while (*p && !space(*p)) ++p;
  int got = 0;
  while (got < count && number(p, &values[got])) ++got;
  return got;
}

bool scanWordAndNumber(const char* line, long long* value) {
  return scanWordAndNumbers(line, value, 1) == 1;
}

}  // namespace qzr::text
