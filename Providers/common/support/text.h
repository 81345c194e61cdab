// Small parsing helpers for the kernel's text files. They never read past the terminator and
// never write past the buffers they are given.
#ifndef QZR_TEXT_H
#define QZR_TEXT_H

#include <cstddef>

namespace qzr::text {

// Reads "<word> <signed decimal>" as a scan of "%s %lld" would, from a NUL-terminated line:
// leading white space, one word of any length (its characters are not kept), white space, then
// the number. Returns true and sets *value when a number was read; a number beyond the 64-bit
// range is clamped. *value is not touched otherwise.
bool scanWordAndNumber(const char* line, long long* value);

// Reads signed decimal numbers following a first word, as "%s %lld %lld ..." would; returns how
// many of the `count` numbers were read (stored in order into values).
int scanWordAndNumbers(const char* line, long long* values, int count);

}  // namespace qzr::text

#endif
