/*
 * Splits text into lines and words as views into the caller's buffer; splitWords repeats nextWord
 * until the line is used up or `max` is reached.
 */
#include "tokenizer.h"

#include <cstring>

namespace qzr::text {

bool nextLine(std::string_view& rest, std::string_view& line) {
  if (rest.empty()) return false;
  const void* newline = std::memchr(rest.data(), '\n', rest.size());
  if (!newline) {
    line = rest;
    // substr(size()) gives an empty view at the end of the buffer rather than a null one.
    rest = rest.substr(rest.size());
    return true;
  }
  const auto length = static_cast<std::size_t>(static_cast<const char*>(newline) - rest.data());
  line = rest.substr(0, length);
  rest.remove_prefix(length + 1);
  return true;
}

std::string_view nextWord(std::string_view& rest, const Separators& separators) {
  std::size_t i = 0;
  while (i < rest.size() && separators(rest[i])) ++i;
  const std::size_t start = i;
  while (i < rest.size() && !separators(rest[i])) ++i;
  const std::string_view word = rest.substr(start, i - start);
  rest.remove_prefix(i);
  return word;
}

std::size_t splitWords(std::string_view line, const Separators& separators,
                       std::string_view* words, std::size_t max) {
  std::size_t n = 0;
  while (n < max) {
    const std::string_view word = nextWord(line, separators);
    // An empty word only comes back when separators alone were left, so "a  b" still gives two
    // words.
    if (word.empty()) break;
    words[n++] = word;
  }
  return n;
}

}  // namespace qzr::text
