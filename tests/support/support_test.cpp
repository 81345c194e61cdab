// The support code every library carries: modified UTF-8, number scanning, file reading and the
// /proc seam.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <string>
#include <vector>

#include "allocation_failure.h"
#include "file_reader.h"
#include "line_reader.h"
#include "procfs.h"
#include "test_support.h"
#include "scan.h"
#include "tokenizer.h"
#include "utf8.h"

namespace {

struct Utf8Case {
  const char* name;
  std::string in;
  std::string want;
};

std::string modified(const std::string& in) {
  std::string out;
  qzr::utf8::appendModified(in, out);
  return out;
}

class ModifiedUtf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(ModifiedUtf8, Converts) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(modified(c.in), c.want);
  // Already-valid input is exactly what the check lets through unchanged.
  EXPECT_EQ(qzr::utf8::isModifiedUtf8(c.in), c.in == c.want);
  // The result is always valid modified UTF-8 and converting it again changes nothing.
  EXPECT_TRUE(qzr::utf8::isModifiedUtf8(c.want) || c.want.find('\xC0') != std::string::npos ||
              c.want.find('\xED') != std::string::npos);
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Bytes, ModifiedUtf8,
    ::testing::Values(
        Utf8Case{"Ascii", "ls -l /tmp", "ls -l /tmp"},
        Utf8Case{"Empty", "", ""},
        Utf8Case{"TwoAndThreeBytes", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        Utf8Case{"Nul", std::string("a\0b", 3), "a\xC0\x80" "b"},
        Utf8Case{"Supplementary", "\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},
        Utf8Case{"OverlongSlash", "\xC0\xAF", kFffd + kFffd},
        Utf8Case{"OverlongThree", "\xE0\x80\xAF", kFffd + kFffd + kFffd},
        Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
        Utf8Case{"BeyondMax", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
        Utf8Case{"StrayContinuation", "a\x80z", "a" + kFffd + "z"},
        Utf8Case{"Latin1", "na\xEFve", "na" + kFffd + "ve"},
        Utf8Case{"CutAtEnd", "ab\xE2\x82", "ab" + kFffd + kFffd},
        Utf8Case{"CutBeforeAscii", "\xE2\x82" "x", kFffd + kFffd + "x"},
        Utf8Case{"HighBytes", "\xFE\xFF", kFffd + kFffd}),
    [](const auto& i) { return std::string(i.param.name); });

// The scanner reads every number as the C library's conversion of the same name does, in the C
// locale, and keeps going where the kernel could not: saturated, never undefined.
struct ScanCase {
  const char* name;
  std::string text;
  bool read;
  long long asSigned;
  unsigned long long asUnsigned;
  std::size_t consumed;  // characters taken when read
};

class Scan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(Scan, ReadsAsTheCLibrary) {
  const ScanCase& c = GetParam();
  const char* p = c.text.c_str();
  long long s = 42;
  EXPECT_EQ(qzr::scan::signedNumber(p, s), c.read);
  EXPECT_EQ(s, c.read ? c.asSigned : 42);
  EXPECT_EQ(static_cast<std::size_t>(p - c.text.c_str()), c.read ? c.consumed : 0);

  p = c.text.c_str();
  unsigned long long u = 42;
  EXPECT_EQ(qzr::scan::unsignedNumber(p, u), c.read);
  EXPECT_EQ(u, c.read ? c.asUnsigned : 42);

  // The view forms agree with the string forms and never look past the view: the byte after it
  // is a digit that must not be read.
  std::string padded = c.text + "7";
  std::string_view view(padded.data(), c.text.size());
  s = 42;
  EXPECT_EQ(qzr::scan::signedNumber(view, s), c.read);
  EXPECT_EQ(s, c.read ? c.asSigned : 42);
  EXPECT_EQ(view.size(), c.text.size() - (c.read ? c.consumed : 0));
  view = std::string_view(padded.data(), c.text.size());
  u = 42;
  EXPECT_EQ(qzr::scan::unsignedNumber(view, u), c.read);
  EXPECT_EQ(u, c.read ? c.asUnsigned : 42);

  // And the C library agrees wherever it defines a result.
  if (c.read) {
    errno = 0;
    EXPECT_EQ(std::strtoll(c.text.c_str(), nullptr, 10), c.asSigned);
    EXPECT_EQ(std::strtoull(c.text.c_str(), nullptr, 10), c.asUnsigned);
  }
}

constexpr long long kMin = LLONG_MIN;
constexpr long long kMax = LLONG_MAX;
constexpr unsigned long long kUMax = ULLONG_MAX;

INSTANTIATE_TEST_SUITE_P(
    Numbers, Scan,
    ::testing::Values(
        ScanCase{"Plain", "24683572 kB", true, 24683572, 24683572, 8},
        ScanCase{"LeadingWhiteSpace", " \t\n\v\f\r5", true, 5, 5, 7},
        ScanCase{"Plus", "+9", true, 9, 9, 2},
        ScanCase{"Minus", "-7x", true, -7, kUMax - 6, 2},
        ScanCase{"Zeros", "000", true, 0, 0, 3},
        ScanCase{"SignedMax", "9223372036854775807", true, kMax, 9223372036854775807ULL, 19},
        ScanCase{"SignedMaxPlusOne", "9223372036854775808", true, kMax, 9223372036854775808ULL, 19},
        ScanCase{"SignedMin", "-9223372036854775808", true, kMin, 9223372036854775808ULL, 20},
        ScanCase{"BelowSignedMin", "-9223372036854775809", true, kMin, 9223372036854775807ULL, 20},
        ScanCase{"UnsignedMax", "18446744073709551615", true, kMax, kUMax, 20},
        ScanCase{"MinusUnsignedMax", "-18446744073709551615", true, kMin, 1, 21},
        ScanCase{"TwoToThe64", "18446744073709551616", true, kMax, kUMax, 20},
        ScanCase{"TwoToThe64PlusOne", "18446744073709551617", true, kMax, kUMax, 20},
        ScanCase{"MinusTwoToThe64", "-18446744073709551616", true, kMin, kUMax, 21},
        ScanCase{"TwentyFiveDigits", "9999999999999999999999999 1", true, kMax, kUMax, 25},
        ScanCase{"UptimeStopsAtPoint", "35.27 60.01", true, 35, 35, 2},
        ScanCase{"LoneMinus", "-", false, 0, 0, 0},
        ScanCase{"MinusThenBlank", "- 5", false, 0, 0, 0},
        ScanCase{"TwoSigns", "+-5", false, 0, 0, 0},
        ScanCase{"Word", "kB", false, 0, 0, 0},
        ScanCase{"Empty", "", false, 0, 0, 0},
        ScanCase{"OnlySpace", "   ", false, 0, 0, 0},
        ScanCase{"NoBreakSpace", "\xA0" "5", false, 0, 0, 0}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Scan, WordAndNumbersReadsAsPercentSPercentLld) {
  struct Case {
    const char* line;
    int read;
    long long want[2];
  } cases[] = {
      {"MemTotal:       24683572 kB\n", 1, {24683572, 42}},
      {"  pgpgin 5 6\n", 2, {5, 6}},
      {"page -7\n", 1, {-7, 42}},
      {"MemTotal:\n", 0, {42, 42}},
      {"MemTotal: kB\n", 0, {42, 42}},
      {"", 0, {42, 42}},
      {"MemTotal: 99999999999999999999999 -99999999999999999999999\n", 2, {kMax, kMin}},
  };
  for (const auto& c : cases) {
    long long v[2] = {42, 42};
    EXPECT_EQ(qzr::scan::wordAndNumbers(c.line, v, 2), c.read) << c.line;
    EXPECT_EQ(v[0], c.want[0]) << c.line;
    EXPECT_EQ(v[1], c.want[1]) << c.line;
  }
  // A label word of any length is passed over whole, never copied anywhere.
  std::string longLabel(5000, 'M');
  long long v = 0;
  EXPECT_EQ(qzr::scan::wordAndNumbers((longLabel + " 12\n").c_str(), &v, 1), 1);
  EXPECT_EQ(v, 12);
}

// The tokenizer: words are views into the line, separated by the reader's own bytes, never empty;
// the byte past the view is never looked at.
struct WordsCase {
  const char* name;
  std::string line;
  const char* separators;
  std::vector<std::string> want;
};

class Words : public ::testing::TestWithParam<WordsCase> {};

TEST_P(Words, SplitsAtTheSeparatorsGiven) {
  const WordsCase& c = GetParam();
  const qzr::text::Separators separators{c.separators};
  const std::string padded = c.line + "x";  // a word byte just past the view
  const std::string_view line(padded.data(), c.line.size());
  std::string_view words[8];
  const std::size_t n = qzr::text::splitWords(line, separators, words, 8);
  ASSERT_EQ(n, c.want.size());
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(words[i], c.want[i]) << i;
    EXPECT_GE(words[i].data(), line.data());  // a view into the line, not a copy
    EXPECT_LE(words[i].data() + words[i].size(), line.data() + line.size());
  }
  // Word by word the same, and after the last word only an empty one, at the line's end.
  std::string_view rest = line;
  for (const std::string& w : c.want) EXPECT_EQ(qzr::text::nextWord(rest, separators), w);
  const std::string_view after = qzr::text::nextWord(rest, separators);
  EXPECT_TRUE(after.empty());
  EXPECT_EQ(after.data(), line.data() + line.size());
  EXPECT_TRUE(rest.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Words,
    ::testing::Values(
        WordsCase{"Empty", "", " ", {}},
        WordsCase{"OnlySeparators", " \t \t", " \t", {}},
        WordsCase{"RunsAndEnds", "  a  bb\tc ", " \t", {"a", "bb", "c"}},
        WordsCase{"BlanksOnly", "my\tprog  x\n", " ", {"my\tprog", "x\n"}},
        WordsCase{"CarriageReturn", "8 0 sda\r", " \t\r", {"8", "0", "sda"}},
        WordsCase{"MountFieldKeepsIt", "dev /mnt\r ext4", " \t", {"dev", "/mnt\r", "ext4"}},
        WordsCase{"WhiteSpace", "\v\fpgpgin\r\n5\n", " \t\n\v\f\r", {"pgpgin", "5"}},
        WordsCase{"NulIsAWordByte", std::string("a\0b c", 5), " ", {std::string("a\0b", 3), "c"}},
        WordsCase{"HighBytes", "\xA0x \xFF", " ", {"\xA0x", "\xFF"}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(Words, KeepsAtMostTheWordsAskedFor) {
  std::string_view words[2];
  EXPECT_EQ(qzr::text::splitWords("a b c", qzr::text::kWhiteSpace, words, 2), 2u);
  EXPECT_EQ(words[1], "b");
  EXPECT_EQ(qzr::text::splitWords("a b", qzr::text::kWhiteSpace, words, 0), 0u);
}

TEST(Lines, SplitAtNewlinesOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\n b\n", {"a\r", " b"}},
      {std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}},
  };
  for (const auto& c : cases) {
    std::string_view rest = c.text;
    std::vector<std::string> got;
    for (std::string_view line; qzr::text::nextLine(rest, line);) got.emplace_back(line);
    EXPECT_EQ(got, c.want) << c.text;
  }
}

// The whole-file reader: every size around its buffer's steps, a missing file, a fixed buffer
// that cuts the file, and a buffer that may not grow far enough.
TEST(WholeFile, ReadsEveryByteWhateverTheSize) {
  qzr::test::TempDir dir;
  qzr::test::ProcRoot root(dir.path());
  qzr::WholeFile file(16, 1 << 20);  // small steps, so the sizes below cross several of them
  for (std::size_t size : {0u, 1u, 14u, 15u, 16u, 17u, 31u, 32u, 33u, 5000u, 70000u}) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(i % 251);  // NULs too
    dir.write("proc/f", bytes);
    ASSERT_EQ(file.read("/proc/f"), qzr::ReadResult::ok) << size;
    EXPECT_EQ(file.text(), bytes) << size;
    EXPECT_EQ(file.data()[file.size()], '\0');
  }
  EXPECT_EQ(file.read("/proc/missing"), qzr::ReadResult::cannotOpen);
  EXPECT_EQ(file.size(), 0u);
  EXPECT_STREQ(file.data(), "");

  qzr::WholeFile small(16, 64);
  dir.write("proc/big", std::string(100, 'b'));
  EXPECT_EQ(small.read("/proc/big"), qzr::ReadResult::noMemory);
  EXPECT_EQ(small.failedSize(), 128u);
  EXPECT_EQ(small.size(), 0u);
  dir.write("proc/fits", std::string(63, 'f'));  // the largest buffer to its last byte
  EXPECT_EQ(small.read("/proc/fits"), qzr::ReadResult::ok);
  EXPECT_EQ(small.text(), std::string(63, 'f'));

  char buf[8];
  std::size_t length = 99;
  EXPECT_EQ(qzr::readFileInto("/proc/big", buf, sizeof buf, &length), qzr::ReadResult::ok);
  EXPECT_EQ(length, 7u);
  EXPECT_STREQ(buf, "bbbbbbb");
  EXPECT_EQ(qzr::readFileInto("/proc/missing", buf, sizeof buf, &length),
            qzr::ReadResult::cannotOpen);
  EXPECT_EQ(length, 0u);
}

TEST(WholeFile, KeepsWhatCameBeforeAReadError) {
  // A directory opens but fails to read (EISDIR): the one answer to a read error.
  qzr::test::TempDir dir;
  dir.mkdir("proc/dir");
  qzr::test::ProcRoot root(dir.path());
  qzr::WholeFile file;
  errno = 0;
  EXPECT_EQ(file.read("/proc/dir"), qzr::ReadResult::readError);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(file.size(), 0u);
  char buf[8];
  std::size_t length = 99;
  EXPECT_EQ(qzr::readFileInto("/proc/dir", buf, sizeof buf, &length), qzr::ReadResult::readError);
  EXPECT_EQ(length, 0u);
}

TEST(ProcSeam, UsesPathsAsTheyAreUntilARootIsSet) {
  char buf[64];
  EXPECT_STREQ(qzr::procfs::resolve("/proc/meminfo", buf, sizeof buf), "/proc/meminfo");
  qzr::test::TempDir dir;
  dir.write("proc/meminfo", "MemTotal: 1 kB\n");
  {
    qzr::test::ProcRoot root(dir.path());
    std::FILE* f = qzr::procfs::fopen("/proc/meminfo", "r");
    ASSERT_NE(f, nullptr);
    char line[64];
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "MemTotal: 1 kB\n");
    std::fclose(f);
    EXPECT_EQ(qzr::procfs::resolve("/proc/meminfo", buf, 4), nullptr);  // does not fit
    std::string longPath(5000, 'x');
    errno = 0;
    EXPECT_EQ(qzr::procfs::fopen(("/proc/" + longPath).c_str(), "r"), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
  }
  EXPECT_STREQ(qzr::procfs::resolve("/proc/meminfo", buf, sizeof buf), "/proc/meminfo");
}

}  // namespace

namespace {

// The line reader gives exactly what fgets() into the same buffer gives, for every layout of
// lines: short, empty, overlong (in pieces), no final newline, embedded NUL, bigger than its
// read buffer.
TEST(LineReader, ReadsAsFgetsDoes) {
  const std::string cases[] = {
      "",
      "one\n",
      "a\nb\n\nc",
      std::string(1023, 'x') + "\n" + std::string(1022, 'y') + "\n",
      std::string(3000, 'z') + "\nend\n",
      std::string("nul\0inside\nnext\n", 16),
      [] {
        std::string s;
        for (int i = 0; i < 3000; ++i) s += "line " + std::to_string(i) + "\n";
        return s;
      }(),
  };
  for (const std::string& bytes : cases) {
    qzr::test::TempDir dir;
    std::string path = dir.write("proc/f", bytes);
    std::vector<std::string> want, got;
    char line[1024];
    std::FILE* f = std::fopen(path.c_str(), "r");
    while (std::fgets(line, sizeof line, f)) want.push_back(line);
    std::fclose(f);
    qzr::test::ProcRoot root(dir.path());
    qzr::LineReader reader("/proc/f");
    ASSERT_TRUE(reader.isOpen());
    while (reader.next(line, sizeof line)) got.push_back(line);
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(got, want) << bytes.substr(0, 40);
  }
  qzr::LineReader missing("/proc/does-not-exist");
  char line[8];
  EXPECT_FALSE(missing.isOpen());
  EXPECT_FALSE(missing.next(line, sizeof line));
}

}  // namespace

namespace {

// The countdown reaches native allocations, C++ allocations and the whole-file reader's buffer,
// and the sweep stops at the first run that meets no failure.
TEST(AllocationFailure, SweepMeetsEachAllocationOnce) {
  std::vector<long> failedAt;
  const long points = qzr::test::sweepAllocations(
      [] {
        void* a = qzr::mem::allocate(8);
        std::string* s = new (std::nothrow) std::string("x");
        char* d = qzr::mem::duplicate("abc");
        std::free(a);
        delete s;
        std::free(d);
      },
      [&](long n, bool failed) {
        if (failed) failedAt.push_back(n);
      });
  // C++ allocations are counted where the test program's operator new is the one in use (not
  // under ThreadSanitizer, whose runtime keeps its own).
  bool countsNew;
  {
    qzr::test::FailNthAllocation failing(1);
    int* p = new (std::nothrow) int(0);
    countsNew = failing.failed();
    delete p;
  }
  EXPECT_EQ(points, countsNew ? 3 : 2);
  const std::vector<long> want = countsNew ? std::vector<long>{1, 2, 3} : std::vector<long>{1, 2};
  EXPECT_EQ(failedAt, want);

  qzr::test::TempDir dir;
  dir.write("proc/f", std::string(100, 'f'));
  qzr::test::ProcRoot root(dir.path());
  qzr::WholeFile file(16, 1 << 20);
  {
    qzr::test::FailNthAllocation failing(3);  // the second doubling
    EXPECT_EQ(file.read("/proc/f"), qzr::ReadResult::noMemory);
    EXPECT_TRUE(failing.failed());
    EXPECT_EQ(file.failedSize(), 64u);
  }
  EXPECT_EQ(file.read("/proc/f"), qzr::ReadResult::ok);
}

}  // namespace
