// The one tokenizer of the providers: a text taken apart into lines, and a line into words, as
// views into the caller's buffer. Nothing is copied and nothing is allocated, so a reader can
// split every line of a file in the buffer it read the file into.
//
// Which bytes separate words is the file's own rule (the mount table escapes blanks and tabs
// inside a field but not a carriage return, the status file's name splits at blanks only), so
// each reader names its separators. Two separators in a row never make an empty word.
#ifndef QZR_TOKENIZER_H
#define QZR_TOKENIZER_H

#include <cstddef>
#include <string_view>

namespace qzr::text {

// A set of separator bytes, made at compile time from the bytes it holds.
class Separators {
 public:
  constexpr explicit Separators(std::string_view bytes) : is_{} {
    for (char c : bytes) is_[static_cast<unsigned char>(c)] = true;
  }
  constexpr bool operator()(char c) const { return is_[static_cast<unsigned char>(c)]; }

 private:
  bool is_[256];
};

// White space as the C locale's isspace() has it, the separators of "%s".
inline constexpr Separators kWhiteSpace{" \t\n\v\f\r"};

// Takes the next line off the front of `rest` into `line`, without its newline (the last line
// needs none). False when `rest` is empty.
bool nextLine(std::string_view& rest, std::string_view& line);

// Takes the next word off the front of `rest`: the separators before it are skipped, and the
// word ends at the next separator, which stays at the front of `rest`. When only separators are
// left the word is empty and starts where `rest` ends, and `rest` is then empty.
std::string_view nextWord(std::string_view& rest, const Separators& separators);

// Splits `line` into its words, at most `max` of them (the rest of the line is not looked at);
// returns how many were stored in `words`.
std::size_t splitWords(std::string_view line, const Separators& separators,
                       std::string_view* words, std::size_t max);

}  // namespace qzr::text

#endif
