#include "scan.h"

#include <climits>

#include "tokenizer.h"

namespace qzr::scan {

namespace {

// A cursor over a NUL-terminated string: its end is the terminator, found on the way.
struct CString {
  const char* p;
  bool more() const { return *p != '\0'; }
  char peek() const { return *p; }
  void next() { ++p; }
};

// A cursor over a view: its end is the view's.
struct View {
  const char* p;
  const char* end;
  bool more() const { return p != end; }
  char peek() const { return *p; }
  void next() { ++p; }
};

template <class Cursor>
void skip(Cursor& c) {
  while (c.more() && isSpace(c.peek())) c.next();
}

// Reads the sign and the digits after the white space, saturating the magnitude at `limit`
// (`saturated` tells a number past the limit from one equal to it). False when no digit comes;
// the cursor is then where it was.
template <class Cursor>
bool magnitude(Cursor& c, unsigned long long limit, bool& negative, unsigned long long& v,
               bool& saturated) {
  Cursor q = c;
  skip(q);
  negative = false;
  if (q.more() && (q.peek() == '+' || q.peek() == '-')) {
    negative = q.peek() == '-';
    q.next();
  }
  if (!q.more() || !isDigit(q.peek())) return false;
  v = 0;
  saturated = false;
  // Eighteen digits stay below 10^18, under either limit: no test is needed for them. Kernel
  // counters rarely have more.
  for (int n = 0; n < 18 && q.more() && isDigit(q.peek()); ++n, q.next())
    v = v * 10 + static_cast<unsigned>(q.peek() - '0');
  for (; q.more() && isDigit(q.peek()); q.next()) {
    const unsigned d = static_cast<unsigned>(q.peek() - '0');
    if (saturated || v > (limit - d) / 10) {
      v = limit;
      saturated = true;
    } else {
      v = v * 10 + d;
    }
  }
  c = q;
  return true;
}

template <class Cursor>
bool toSigned(Cursor& c, long long& out) {
  constexpr unsigned long long kMax = LLONG_MAX;
  bool negative, saturated;
  unsigned long long v;
  // The magnitude of LLONG_MIN is one more than LLONG_MAX; saturate the magnitude there and let
  // the sign decide which limit a saturated number takes.
  if (!magnitude(c, kMax + 1, negative, v, saturated)) return false;
  if (negative) {
    out = v == kMax + 1 ? LLONG_MIN : -static_cast<long long>(v);
  } else {
    out = v > kMax ? LLONG_MAX : static_cast<long long>(v);
  }
  return true;
}

template <class Cursor>
bool toUnsigned(Cursor& c, unsigned long long& out) {
  bool negative, saturated;
  unsigned long long v;
  if (!magnitude(c, ULLONG_MAX, negative, v, saturated)) return false;
  out = negative && !saturated ? 0 - v : v;
  return true;
}

}  // namespace

const char* skipSpace(const char* p) {
  while (isSpace(*p)) ++p;
  return p;
}

std::string_view skipSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  return s.substr(i);
}

bool signedNumber(const char*& p, long long& out) {
  CString c{p};
  if (!toSigned(c, out)) return false;
  p = c.p;
  return true;
}

bool signedNumber(std::string_view& s, long long& out) {
  View c{s.data(), s.data() + s.size()};
  if (!toSigned(c, out)) return false;
  s.remove_prefix(static_cast<std::size_t>(c.p - s.data()));
  return true;
}

bool unsignedNumber(const char*& p, unsigned long long& out) {
  CString c{p};
  if (!toUnsigned(c, out)) return false;
  p = c.p;
  return true;
}

bool unsignedNumber(std::string_view& s, unsigned long long& out) {
  View c{s.data(), s.data() + s.size()};
  if (!toUnsigned(c, out)) return false;
  s.remove_prefix(static_cast<std::size_t>(c.p - s.data()));
  return true;
}

int wordAndNumbers(const char* line, long long* values, int count) {
  std::string_view rest(line);
  const std::string_view word = text::nextWord(rest, text::kWhiteSpace);
  if (word.empty()) return 0;
  const char* p = word.data() + word.size();
  int got = 0;
  while (got < count && signedNumber(p, values[got])) ++got;
  return got;
}

}  // namespace qzr::scan
