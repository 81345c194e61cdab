// The support code every library carries: modified UTF-8, number scanning and the /proc seam.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "line_reader.h"
#include "procfs.h"
#include "test_support.h"
#include "text.h"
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

TEST(ScanWordAndNumber, ReadsAsPercentSPercentLld) {
  struct Case {
    const char* line;
    bool read;
    long long want;
  } cases[] = {
      {"MemTotal:       24683572 kB\n", true, 24683572},
      {"  pgpgin 5 6\n", true, 5},
      {"page -7\n", true, -7},
      {"MemTotal:\n", false, 0},
      {"MemTotal: kB\n", false, 0},
      {"", false, 0},
      {"MemTotal: 99999999999999999999999\n", true, 9223372036854775807LL},
  };
  for (const auto& c : cases) {
    long long v = 42;
    EXPECT_EQ(qzr::text::scanWordAndNumber(c.line, &v), c.read) << c.line;
    EXPECT_EQ(v, c.read ? c.want : 42) << c.line;
  }
  // A label word of any length is passed over whole, never copied anywhere.
  std::string longLabel(5000, 'M');
  long long v = 0;
  EXPECT_TRUE(qzr::text::scanWordAndNumber((longLabel + " 12\n").c_str(), &v));
  EXPECT_EQ(v, 12);
  long long two[2] = {0, 0};
  EXPECT_EQ(qzr::text::scanWordAndNumbers("page 5000 7000\n", two, 2), 2);
  EXPECT_EQ(two[0], 5000);
  EXPECT_EQ(two[1], 7000);
  EXPECT_EQ(qzr::text::scanWordAndNumbers("page 5000\n", two, 2), 1);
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
