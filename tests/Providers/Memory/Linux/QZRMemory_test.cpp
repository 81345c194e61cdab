// The memory library against fixture trees of /proc: figures, failures and their exact records.
#include <gtest/gtest.h>

#include <jni.h>

#include <climits>
#include <string>
#include <vector>

#include "allocation_failure.h"

#include "QZRMemory.h"
#include "libQZRMemory.h"
#include "test_support.h"

namespace {

using qzr::memory::getMemInfo;
using qzr::memory::getPageCounters;
using qzr::memory::SaturatingSum;
using qzr::test::fixture;
using qzr::test::ProcRoot;
using qzr::test::Record;
using qzr::test::TempDir;
using qzr::test::TraceCapture;

using qzr::memory::kSite;

// Builds the record the library is expected to log: level, function, format and formatted text.
// The component and source path come from kSite, and the fifth field is "none" in every record
// built here.
Record rec(int level, const char* function, const char* format, const std::string& text) {
  return Record{level, kSite.component, kSite.sourcePath, function, "none", format, text};
}
// For messages without arguments, where format and text are the same string.
Record rec(int level, const char* function, const char* text) {
  return rec(level, function, text, text);
}

// Every figure starts at -7, so a test can tell a field the reading left unwritten from any value
// it writes.
struct Mem {
  long long total = -7, used = -7, free = -7, buffers = -7, cached = -7;
  long long swapTotal = -7, swapUsed = -7, swapFree = -7;
  int read() {
    return getMemInfo(&total, &used, &free, &buffers, &cached, &swapTotal, &swapUsed, &swapFree);
  }
};

// A minimal file with the six labelled lines in kilobytes; the table below builds its other files
// by adding to it or cutting it.
const std::string kGood =
    "MemTotal:       1024 kB\nMemFree:         256 kB\nBuffers:          64 kB\n"
    "Cached:          128 kB\nSwapTotal:       2048 kB\nSwapFree:        1024 kB\n";

TEST(GetMemInfo, ReadsAFullFileInBytesWithItsRecords) {
  ProcRoot root(fixture("memory-full"));
  TraceCapture capture;
  Mem m;
  ASSERT_EQ(m.read(), 0);
  // Kilobytes are shifted by 10 into bytes: 8000000 kB gives 8192000000, the total in the expected
  // record below.
  EXPECT_EQ(m.total, 8000000LL << 10);
  EXPECT_EQ(m.free, 2000000LL << 10);
  // used is total less free, 6000000 kB or 6144000000 bytes; buffers and cached are not taken off.
  EXPECT_EQ(m.used, (8000000LL - 2000000LL) << 10);
  EXPECT_EQ(m.buffers, 100000LL << 10);
  EXPECT_EQ(m.cached, 3000000LL << 10);  // SwapCached: is not Cached:
  EXPECT_EQ(m.swapTotal, 4000000LL << 10);
  EXPECT_EQ(m.swapFree, 3500000LL << 10);
  // swapUsed is swapTotal less swapFree: 500000 kB, logged as 512000000.
  EXPECT_EQ(m.swapUsed, 500000LL << 10);
  // Exactly four records on success: the entry at level 2, the two data lines at level 3 with
  // their formats, and the return.
  std::vector<Record> want = {
      rec(2, "getMemInfo", "Entry"),
      rec(3, "getMemInfo",
          "Memory data:  total: %lld, used: %lld, free: %lld, buffers: %lld, cached: %lld",
          "Memory data:  total: 8192000000, used: 6144000000, free: 2048000000, buffers: "
          "102400000, cached: 3072000000"),
      rec(3, "getMemInfo", "Swap data:  total: %lld, used: %lld, free: %lld.",
          "Swap data:  total: 4096000000, used: 512000000, free: 3584000000."),
      rec(2, "getMemInfo", "Returning %d", "Returning 0"),
  };
  EXPECT_EQ(capture.records(), want);
}

// Which lines count: a table of meminfo files and whether the reading succeeds.
struct MemCase {
  const char* name;
  std::string meminfo;
  int result;
  // Expected figures in bytes, checked only when result is 0; the failing cases carry zeros.
  long long total, cached, swapTotal;
};

class MemInfoLines : public ::testing::TestWithParam<MemCase> {};

TEST_P(MemInfoLines, CountsMatchingLines) {
  const MemCase& c = GetParam();
  TempDir dir;
  dir.write("proc/meminfo", c.meminfo);
  ProcRoot root(dir.path());
  TraceCapture capture;
  Mem m;
  EXPECT_EQ(m.read(), c.result);
  auto recs = capture.records();
  if (c.result == 0) {
    EXPECT_EQ(m.total, c.total);
    EXPECT_EQ(m.cached, c.cached);
    EXPECT_EQ(m.swapTotal, c.swapTotal);
    // Four records, as in the full-file test; their texts are not compared here.
    EXPECT_EQ(recs.size(), 4u);
  } else {
    EXPECT_EQ(m.used, -7);  // not written on failure
    EXPECT_EQ(m.swapUsed, -7);
    // A failure logs a single level-0 record and no data lines.
    std::vector<Record> want = {rec(2, "getMemInfo", "Entry"),
                                rec(0, "getMemInfo", "Failed to gather memory and swap data"),
                                rec(2, "getMemInfo", "Returning %d", "Returning -1")};
    EXPECT_EQ(recs, want);
  }
}

// In kGood, MemTotal 1024 kB gives 1048576 bytes, Cached 128 kB gives 131072 and SwapTotal 2048 kB
// gives 2097152. The cases expect -1 for an empty file, a missing SwapFree and a repeated MemFree.
// "Junk:" is 5 characters, so 1018 x's end exactly the first 1023 characters, while 1019 push the
// label one character into the second piece. The NUL case passes 35 as the length so both embedded
// NULs reach the file, and its second line does not count as a repeated MemTotal.
INSTANTIATE_TEST_SUITE_P(
    Files, MemInfoLines,
    ::testing::Values(
        MemCase{"Complete", kGood, 0, 1048576, 131072, 2097152},
        MemCase{"RepeatedMemFree", kGood + "MemFree:  1 kB\n", -1, 0, 0, 0},
        MemCase{"MissingSwapFree", kGood.substr(0, kGood.find("SwapFree:")), -1, 0, 0, 0},
        MemCase{"SwapCachedIsNotCached",
                "SwapCached: 999 kB\n" + kGood, 0, 1048576, 131072, 2097152},
        MemCase{"OldSummaryLinesMatchNothing",
                "Mem:  261709824 253050880\nSwap: 271392768 1576960\n" + kGood, 0, 1048576,
                131072, 2097152},
        MemCase{"LabelWithoutNumberCountsAsZero",
                "MemTotal:\nMemFree: 1 kB\nBuffers: 1 kB\nCached: 2 kB\nSwapTotal: 0 kB\n"
                "SwapFree: 0 kB\n",
                0, 0, 2048, 0},
        // A label word far longer than any scratch buffer, and a line longer than the line
        // buffer: the piece after the first 1023 characters is read as a line of its own.
        MemCase{"OverlongLabelWord",
                "MemTotal:" + std::string(3000, 'x') + " 5 kB\nMemFree: 1 kB\nBuffers: 1 kB\n"
                "Cached: 2 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n",
                0, 0, 2048, 0},
        // The second piece of an overlong line is a line of its own, label and all.
        MemCase{"PieceAfterTheFirst1023CharactersMatchesALabel",
                "Junk:" + std::string(1018, 'x') + "MemTotal: 3 kB\nMemFree: 1 kB\n"
                "Buffers: 1 kB\nCached: 2 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n",
                0, 3072, 2048, 0},
        // A piece one character short of a label's start is no label: 1022 characters, then
        // the piece "xMemTotal: ...".
        MemCase{"PieceNotStartingWithTheLabel",
                "Junk:" + std::string(1019, 'x') + "MemTotal: 3 kB\n" + kGood, 0, 1048576,
                131072, 2097152},
        // A NUL ends the line for the scanner, as it ended fgets()'s copy, and a label cut by
        // one is none.
        MemCase{"NulEndsTheNumber",
                std::string("MemTotal: 1\0 23 kB\nMem\0Total: 9 kB\n", 35) +
                    kGood.substr(kGood.find("MemFree:")),
                0, 1024, 131072, 2097152},
        MemCase{"Empty", "", -1, 0, 0, 0}),
    [](const auto& i) { return std::string(i.param.name); });

// Figures far beyond any machine: kilobytes whose bytes do not fit saturate, and so do the
// differences, with no undefined arithmetic on the way (this runs under UBSan too).
TEST(GetMemInfo, AbsurdFiguresSaturate) {
  TempDir dir;
  // MemTotal is 2^52 kB, or 2^62 bytes, and MemFree is its negative. SwapTotal is -2^63 kB, whose
  // bytes fall far below LLONG_MIN. SwapFree is 2^53 - 1 kB, the largest figure whose bytes still
  // fit.
  dir.write("proc/meminfo",
            "MemTotal: 4503599627370496 kB\nMemFree: -4503599627370496 kB\nBuffers: 0 kB\n"
            "Cached: 0 kB\nSwapTotal: -9223372036854775808 kB\nSwapFree: 9007199254740991 kB\n");
  ProcRoot root(dir.path());
  TraceCapture capture;
  Mem m;
  ASSERT_EQ(m.read(), 0);
  EXPECT_EQ(m.total, 1LL << 62);
  EXPECT_EQ(m.free, -(1LL << 62));
  // Total minus a negative free is 2^62 + 2^62, one past the top of the range, so used saturates.
  EXPECT_EQ(m.used, LLONG_MAX);  // 2^63
  EXPECT_EQ(m.swapTotal, LLONG_MIN);
  EXPECT_EQ(m.swapFree, 9007199254740991LL * 1024);
  // swapTotal, already at LLONG_MIN, less a positive swapFree stays at LLONG_MIN.
  EXPECT_EQ(m.swapUsed, LLONG_MIN);
  auto recs = capture.records();
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[1].text,
            "Memory data:  total: 4611686018427387904, used: 9223372036854775807, free: "
            "-4611686018427387904, buffers: 0, cached: 0");
  // 9223372036854774784 is (2^53 - 1) * 1024, that is 2^63 - 1024.
  EXPECT_EQ(recs[2].text,
            "Swap data:  total: -9223372036854775808, used: -9223372036854775808, free: "
            "9223372036854774784.");
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedVirtualStorage(nullptr, nullptr),
            LLONG_MIN + 1024);  // 2^62 + 2^62 - 2^63 - (2^63 - 1024): fits, so exact
  // swapFree + free + buffers + cached is (2^63 - 1024) - 2^62, which fits, so the answer is
  // exact.
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailVirtualStorage(nullptr, nullptr),
            9007199254740991LL * 1024 - (1LL << 62));
  // total + swapTotal is 2^62 - 2^63, which is LLONG_MIN + 2^62.
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalVirtualStorage(nullptr, nullptr),
            LLONG_MIN + (1LL << 62));
}

// One figure in kilobytes as the file may hold it, and the bytes it gives.
TEST(GetMemInfo, KilobytesToBytesAtTheLimits) {
  // Each figure goes into MemTotal with every other figure zero.
  const struct {
    const char* kilobytes;
    long long bytes;
  } cases[] = {
      {"9007199254740991", 9007199254740991LL * 1024},  // 2^53 - 1: the largest that fits
      {"9007199254740992", LLONG_MAX},                    // 2^53
      {"-9007199254740992", LLONG_MIN},                   // -2^53: exactly LLONG_MIN
      {"-9007199254740993", LLONG_MIN},
      {"9223372036854775807", LLONG_MAX},
      {"-9223372036854775808", LLONG_MIN},
      {"18446744073709551616", LLONG_MAX},  // 2^64: the scanner saturates first
      {"18446744073709551617", LLONG_MAX},
      {"99999999999999999999", LLONG_MAX},
      {"-99999999999999999999", LLONG_MIN},
      {"-", 0},
      {"-5", -5120},
  };
  // 2^53 kB times 1024 is 2^63, one past LLONG_MAX, while -2^53 kB gives -2^63, exactly LLONG_MIN.
  // "-5" gives -5 * 1024 = -5120, and a bare "-" gives 0. Each case gets its own directory and
  // root.
  for (const auto& c : cases) {
    TempDir dir;
    dir.write("proc/meminfo", std::string("MemTotal: ") + c.kilobytes +
                                  " kB\nMemFree: 0 kB\nBuffers: 0 kB\nCached: 0 kB\n"
                                  "SwapTotal: 0 kB\nSwapFree: 0 kB\n");
    ProcRoot root(dir.path());
    Mem m;
    ASSERT_EQ(m.read(), 0) << c.kilobytes;
    EXPECT_EQ(m.total, c.bytes) << c.kilobytes;
    // With MemFree 0, used must equal total, so the same limit also passes through the
    // subtraction.
    EXPECT_EQ(m.used, c.bytes) << c.kilobytes;
  }
}

// A result that fits is exact even where a step on the way leaves the range.
TEST(SaturatingSumTest, ExactWhenTheResultFitsElseTheLimit) {
  // MAX + MAX - MAX: the step past the top is not clamped, so the fitting result comes back exact.
  EXPECT_EQ(SaturatingSum(LLONG_MAX).plus(LLONG_MAX).minus(LLONG_MAX).value(), LLONG_MAX);
  // MAX + 1 - 2 = MAX - 1, again exact though the first step leaves the range.
  EXPECT_EQ(SaturatingSum(LLONG_MAX).plus(1).minus(2).value(), LLONG_MAX - 1);
  EXPECT_EQ(SaturatingSum(LLONG_MIN).minus(1).plus(1).value(), LLONG_MIN);
  EXPECT_EQ(SaturatingSum(LLONG_MAX).plus(1).value(), LLONG_MAX);
  // LLONG_MIN - LLONG_MAX is about -2^64, so it clamps to LLONG_MIN.
  EXPECT_EQ(SaturatingSum(LLONG_MIN).minus(LLONG_MAX).value(), LLONG_MIN);
  // 0 - LLONG_MIN is 2^63, one past LLONG_MAX.
  EXPECT_EQ(SaturatingSum(0).minus(LLONG_MIN).value(), LLONG_MAX);
  // Three times LLONG_MAX plus 2^63 is far past the top, so the value is LLONG_MAX.
  EXPECT_EQ(SaturatingSum(LLONG_MAX).plus(LLONG_MAX).plus(LLONG_MAX).minus(LLONG_MIN).value(),
            LLONG_MAX);
  EXPECT_EQ(SaturatingSum(-3).plus(5).minus(7).value(), -5);

  // Used virtual storage: memory used plus swap total passes 2^63, the buffers bring it back.
  TempDir dir;
  // Let N = (2^53 - 1) * 1024 = 2^63 - 1024, set for MemTotal, Buffers and SwapTotal, with zeros
  // elsewhere. Used virtual storage is N - 0 - N - 0 + N - 0 = N, and available is 0 + 0 + N + 0 =
  // N; both are exact. Total virtual storage, N + N, cannot fit and saturates.
  dir.write("proc/meminfo",
            "MemTotal: 9007199254740991 kB\nMemFree: 0 kB\nBuffers: 9007199254740991 kB\n"
            "Cached: 0 kB\nSwapTotal: 9007199254740991 kB\nSwapFree: 0 kB\n");
  ProcRoot root(dir.path());
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedVirtualStorage(nullptr, nullptr),
            9007199254740991LL * 1024);
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailVirtualStorage(nullptr, nullptr),
            9007199254740991LL * 1024);
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalVirtualStorage(nullptr, nullptr),
            LLONG_MAX);
}

TEST(GetMemInfo, OldLayoutFixtureUsesTheLabelledLines) {
  ProcRoot root(fixture("memory-oldlayout"));
  Mem m;
  ASSERT_EQ(m.read(), 0);
  EXPECT_EQ(m.total, 255576LL << 10);
  EXPECT_EQ(m.cached, 121700LL << 10);
  // 265032 - 263492 = 1540 kB of swap used, or 1576960 bytes.
  EXPECT_EQ(m.swapUsed, (265032LL - 263492LL) << 10);
}

// An empty root has no meminfo. The open failure is logged at level 1 with the path, and no figure
// is written.
TEST(GetMemInfo, MissingFile) {
  TempDir dir;
  ProcRoot root(dir.path());
  TraceCapture capture;
  Mem m;
  EXPECT_EQ(m.read(), -1);
  EXPECT_EQ(m.total, -7);
  std::vector<Record> want = {rec(2, "getMemInfo", "Entry"),
                              rec(1, "getMemInfo", "Failed to open %s.", "Failed to open /proc/meminfo."),
                              rec(2, "getMemInfo", "Returning %d", "Returning -1")};
  EXPECT_EQ(capture.records(), want);
}

// The paging counters: which file and which lines, and the records of each outcome.
struct PageCase {
  const char* name;
  const char* vmstat;  // null: no such file
  const char* stat;    // null: no such file
  int result;
  long long pageIns, pageOuts;  // 11 and 22 are the caller's values
  std::vector<std::string> texts;  // the texts of the records after "Entry"
};

class PageCounters : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageCounters, FindsTheirLine) {
  const PageCase& c = GetParam();
  TempDir dir;
  dir.mkdir("proc");
  if (c.vmstat) dir.write("proc/vmstat", c.vmstat);
  if (c.stat) dir.write("proc/stat", c.stat);
  ProcRoot root(dir.path());
  TraceCapture capture;
  long long in = 11, out = 22;
  EXPECT_EQ(getPageCounters(&in, &out), c.result);
  EXPECT_EQ(in, c.pageIns);
  EXPECT_EQ(out, c.pageOuts);
  std::vector<std::string> texts;
  auto recs = capture.records();
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs[0], rec(2, "getPageCounters", "Entry"));
  // Each later record becomes its level and text, so one list checks both.
  for (size_t i = 1; i < recs.size(); ++i) texts.push_back(std::to_string(recs[i].level) + " " + recs[i].text);
  EXPECT_EQ(texts, c.texts);
}

// /proc/vmstat is used when present, even beside a /proc/stat with a page line. pgpgout alone
// succeeds and leaves the page-ins as they were. pgpgin alone fails, with page-ins written and
// /proc/stat not tried. A pair is logged after each pgpgout line, and the last pair is returned.
// Without vmstat, the "page" line of /proc/stat gives both counters, beyond 32 bits too. When
// neither file exists, only /proc/stat's open failure is logged.
INSTANTIATE_TEST_SUITE_P(
    Files, PageCounters,
    ::testing::Values(
        PageCase{"Vmstat", "nr 1\npgpgin 100\npgpgout 200\n", "page 1 2\n", 0, 100, 200,
                 {"2 Page ins:  100, page outs:  200.", "2 Exit, returning 0"}},
        PageCase{"VmstatOutWithoutIn", "pgpgout 200\n", nullptr, 0, 11, 200,
                 {"2 Page ins:  11, page outs:  200.", "2 Exit, returning 0"}},
        PageCase{"VmstatInWithoutOut", "pgpgin 100\n", "page 1 2\n", -1, 100, 22,
                 {"1 Failed to find page counters in /proc/vmstat.", "2 Exit, returning -1"}},
        PageCase{"LaterLineWins", "pgpgin 1\npgpgout 2\npgpgin 3\npgpgout 4\n", nullptr, 0, 3, 4,
                 {"2 Page ins:  1, page outs:  2.", "2 Page ins:  3, page outs:  4.",
                  "2 Exit, returning 0"}},
        PageCase{"StatPageLine", nullptr, "cpu 1 2 3\npage 5000 7000\nswap 1 2\n", 0, 5000, 7000,
                 {"2 Page ins:  5000, page outs:  7000.", "2 Exit, returning 0"}},
        PageCase{"StatPageLineBeyond32Bits", nullptr, "page 5000000000 -3\n", 0, 5000000000LL, -3,
                 {"2 Page ins:  5000000000, page outs:  -3.", "2 Exit, returning 0"}},
        PageCase{"StatWithoutPageLine", nullptr, "cpu 1 2 3\n", -1, 11, 22,
                 {"1 Failed to find page counters in /proc/stat.", "2 Exit, returning -1"}},
        // A paging line that holds no numbers is not a success.
        PageCase{"StatPageLineWithoutNumbers", nullptr, "page\n", -1, 11, 22,
                 {"1 Failed to find page counters in /proc/stat.", "2 Exit, returning -1"}},
        PageCase{"NeitherFile", nullptr, nullptr, -1, 11, 22,
                 {"1 Failed to open /proc/stat.", "1 Failed to find page counters in /proc/stat.",
                  "2 Exit, returning -1"}}),
    [](const auto& i) { return std::string(i.param.name); });

// The Java face, called as the JVM would (it uses neither the environment nor the object).
TEST(MemoryMethods, AnswerFromOneReadingEach) {
  // Figures of the memory-full fixture in bytes, as in the first getMemInfo test.
  ProcRoot root(fixture("memory-full"));
  const long long total = 8000000LL << 10, freeMem = 2000000LL << 10, buffers = 100000LL << 10,
                  cached = 3000000LL << 10, swapTotal = 4000000LL << 10,
                  swapFree = 3500000LL << 10;
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalVirtualStorage(nullptr, nullptr),
            total + swapTotal);
  const jlong used = Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedVirtualStorage(nullptr, nullptr);
  const jlong avail = Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailVirtualStorage(nullptr, nullptr);
  // (8000000 - 2000000 - 100000 - 3000000 + 4000000 - 3500000) kB = 3400000 kB.
  EXPECT_EQ(used, total - freeMem - buffers - cached + swapTotal - swapFree);
  EXPECT_EQ(avail, swapFree + freeMem + buffers + cached);
  // Available here is 3500000 + 2000000 + 100000 + 3000000 = 8600000 kB. Added to the 3400000
  // used, it gives the 12000000 kB total.
  EXPECT_EQ(used + avail, total + swapTotal);
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalSwapSpace(nullptr, nullptr), swapTotal);
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedSwapSpace(nullptr, nullptr),
            swapTotal - swapFree);
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailSwapSpace(nullptr, nullptr), swapFree);
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageIns(nullptr, nullptr), 123456);
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageOuts(nullptr, nullptr), 654321);
}

TEST(MemoryMethods, NoSwapConfigured) {
  ProcRoot root(fixture("memory-noswap"));
  // 1024 kB of memory and no swap, so total virtual storage is the memory alone.
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalVirtualStorage(nullptr, nullptr), 1024 << 10);
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalSwapSpace(nullptr, nullptr), 0);
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedSwapSpace(nullptr, nullptr), 0);
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailSwapSpace(nullptr, nullptr), 0);
}

// The empty root makes getMemInfo fail for each storage method. Each method returns -1, and its
// own records wrap getMemInfo's three, with the full exported name as the function.
TEST(MemoryMethods, StorageMethodsFailWithTheirRecords) {
  TempDir dir;
  ProcRoot root(dir.path());
  using Method = jlong (*)(JNIEnv*, jobject);
  struct {
    Method method;
    const char* name;
  } methods[] = {
      {Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalVirtualStorage,
       "Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalVirtualStorage"},
      {Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedVirtualStorage,
       "Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedVirtualStorage"},
      {Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailVirtualStorage,
       "Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailVirtualStorage"},
      {Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalSwapSpace,
       "Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalSwapSpace"},
      {Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedSwapSpace,
       "Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedSwapSpace"},
      {Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailSwapSpace,
       "Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailSwapSpace"},
  };
  for (const auto& m : methods) {
    TraceCapture capture;
    EXPECT_EQ(m.method(nullptr, nullptr), -1) << m.name;
    // The method's failure note is at level 2, unlike getMemInfo's level-1 open failure.
    std::vector<Record> want = {
        rec(2, m.name, "Entry"),
        rec(2, "getMemInfo", "Entry"),
        rec(1, "getMemInfo", "Failed to open %s.", "Failed to open /proc/meminfo."),
        rec(2, "getMemInfo", "Returning %d", "Returning -1"),
        rec(2, m.name, "getMemInfo failed."),
        rec(2, m.name, "Exit.  Returning %lld.", "Exit.  Returning -1."),
    };
    EXPECT_EQ(capture.records(), want);
  }
}

TEST(MemoryMethods, PagingMethodsAndTheirFailures) {
  const char* const pageIns = "Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageIns";
  const char* const pageOuts = "Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageOuts";
  {
    // pgpgout without pgpgin: getPageIns succeeds with -1 and writes no failure record.
    TempDir dir;
    dir.write("proc/vmstat", "pgpgout 9\n");
    ProcRoot root(dir.path());
    TraceCapture capture;
    // The -1 is the page-in counter, which the successful reading left unwritten, as in the
    // VmstatOutWithoutIn case.
    EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageIns(nullptr, nullptr), -1);
    auto recs = capture.records();
    // Five records: the method's entry, getPageCounters' entry, page line and exit, then the
    // method's exit.
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs.front(), rec(2, pageIns, "Entry"));
    EXPECT_EQ(recs.back(), rec(2, pageIns, "Exit, returning %lld", "Exit, returning -1"));
    EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageOuts(nullptr, nullptr), 9);
  }
  {
    // pgpgin without pgpgout: getPageIns reports the failure yet answers the counter read.
    TempDir dir;
    dir.write("proc/vmstat", "pgpgin 5\n");
    ProcRoot root(dir.path());
    TraceCapture capture;
    EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageIns(nullptr, nullptr), 5);
    auto recs = capture.records();
    // Six records: getPageCounters' entry, failure and exit sit inside the method's entry, and the
    // method's level-1 failure note comes before its exit.
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(recs[4], rec(1, pageIns, "getPageCounters failed."));
    EXPECT_EQ(recs[5], rec(2, pageIns, "Exit, returning %lld", "Exit, returning 5"));
    // Cleared so the next call's records are indexed from its own entry.
    capture.clear();
    EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageOuts(nullptr, nullptr), -1);
    recs = capture.records();
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(recs[4], rec(1, pageOuts, "getPageCounters failed."));
    EXPECT_EQ(recs[5], rec(2, pageOuts, "Exit, returning %lld", "Exit, returning -1"));
  }
  {
    // No files at all, so both methods answer -1.
    TempDir dir;
    ProcRoot root(dir.path());
    EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageIns(nullptr, nullptr), -1);
    EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageOuts(nullptr, nullptr), -1);
  }
  {
    // The stat-only fixture's counters come through both methods.
    ProcRoot root(fixture("memory-stat-only"));
    EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageIns(nullptr, nullptr), 5000);
    EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageOuts(nullptr, nullptr), 7000);
  }
}

// The library allocates nothing: no method has a point where an allocation could fail, and
// each answers the same with the countdown armed.
TEST(MemoryMethods, AllocateNothing) {
  ProcRoot root(fixture("memory-full"));
  using Method = jlong (*)(JNIEnv*, jobject);
  const Method methods[] = {
      Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageIns,
      Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageOuts,
      Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalVirtualStorage,
      Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedVirtualStorage,
      Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailVirtualStorage,
      Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalSwapSpace,
      Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedSwapSpace,
      Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailSwapSpace,
  };
  for (Method method : methods) {
    // Each method is first called plainly for the expected answer. sweepAllocations must then
    // report zero allocation points, and its check compares each run's answer with that one.
    const jlong want = method(nullptr, nullptr);
    jlong got = 0;
    const long points = qzr::test::sweepAllocations([&] { got = method(nullptr, nullptr); },
                                                    [&](long, bool) { EXPECT_EQ(got, want); });
    EXPECT_EQ(points, 0);
  }
  // result starts at 1 so a run where refresh did not answer cannot pass as 0.
  int result = 1;
  EXPECT_EQ(qzr::test::sweepAllocations(
                [&] {
                  Java_com_halvex_zelmox_ep_providers_QZRMemory_initialize(nullptr, nullptr);
                  result = Java_com_halvex_zelmox_ep_providers_QZRMemory_refresh(nullptr, nullptr);
                },
                [&](long, bool) { EXPECT_EQ(result, 0); }),
            0);
}

TEST(MemoryMethods, InitializeAndRefreshDoNothing) {
  TraceCapture capture;
  Java_com_halvex_zelmox_ep_providers_QZRMemory_initialize(nullptr, nullptr);
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRMemory_refresh(nullptr, nullptr), 0);
  // Neither call logs anything, not even an entry record.
  EXPECT_TRUE(capture.records().empty());
}

}  // namespace
