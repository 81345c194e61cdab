// Native bytes to Java's modified UTF-8.
//
// Everything a provider hands to NewStringUTF passes through here: process names, command lines
// and paths hold whatever bytes they were given. Valid UTF-8 passes unchanged, a character outside
// the Basic Multilingual Plane becomes a surrogate pair (three bytes each), NUL becomes C0 80, and
// each byte that does not start a valid sequence (overlong forms, encoded surrogates, values past
// U+10FFFF, cut-off sequences, stray continuation bytes) becomes U+FFFD.
#ifndef QZR_UTF8_H
#define QZR_UTF8_H

#include <cstddef>
#include <string>
#include <string_view>

namespace qzr::utf8 {

// True when the bytes are already valid modified UTF-8 as they stand and NUL-free, so they can
// be handed over unchanged (the common case: plain ASCII names and paths).
bool isModifiedUtf8(std::string_view bytes);

// Appends the modified UTF-8 form of `bytes` to `out`.
void appendModified(std::string_view bytes, std::string& out);

}  // namespace qzr::utf8

#endif
