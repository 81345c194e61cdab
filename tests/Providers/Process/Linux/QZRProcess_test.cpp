// The readers of one process's files and the processor-time figures, against fixture trees of
// /proc: the values they give, their failures and their exact records.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "QZRProcess.h"
#include "libQZRProcess.h"
#include "process_tree.h"
#include "test_support.h"

namespace {

using qzr::process::kSite;
using qzr::test::fixture;
using qzr::test::ProcRoot;
using qzr::test::Record;
using qzr::test::TempDir;
using qzr::test::TraceCapture;
using namespace std::string_literals;

// The expected form of a record from these readers: the library's component and source path, and
// the context "none".
Record rec(int level, const char* function, const char* format, const std::string& text) {
  return Record{level, kSite.component, kSite.sourcePath, function, "none", format, text};
}

// An owned string from the library, compared as bytes; "(null)" stands for a null pointer.
std::string take(char* s) {
  // Frees the string when the function returns, after it has been copied; a null pointer is fine,
  // as free does nothing with it.
  std::unique_ptr<char, decltype(&std::free)> owner(s, &std::free);
  return s ? std::string(s) : "(null)";
}

// ---- getCmdLine

struct CmdLineCase {
  const char* name;
  // Raw file contents; the cases use ""s literals so embedded NULs survive, where a plain literal
  // would end at the first one.
  std::string bytes;
  std::string want;
};

class CmdLine : public ::testing::TestWithParam<CmdLineCase> {};

// The temporary directory holds only proc/77/cmdline, and a successful read must write no record.
TEST_P(CmdLine, JoinsArgumentsWithBlanks) {
  TempDir dir;
  dir.write("proc/77/cmdline", GetParam().bytes);
  ProcRoot root(dir.path());
  TraceCapture capture;
  EXPECT_EQ(take(getCmdLine(77)), GetParam().want);
  EXPECT_TRUE(capture.records().empty());
}

// Each NUL run between arguments becomes one blank and trailing NULs none, so "a\0\0b\0\0\0" gives
// "a b", while leading NULs give one blank; an empty file gives an empty string, not null, other
// bytes, blanks and newlines pass unchanged, and lengths of 300, 4096 and 200001 bytes come back
// whole.
INSTANTIATE_TEST_SUITE_P(
    Files, CmdLine,
    ::testing::Values(
        CmdLineCase{"ThreeArguments", "ls\0-l\0/tmp\0"s, "ls -l /tmp"},
        CmdLineCase{"NulRunsAndTrailingNuls", "a\0\0b\0\0\0"s, "a b"},
        CmdLineCase{"LeadingNuls", "\0\0a\0"s, " a"},
        CmdLineCase{"Empty", "", ""},
        CmdLineCase{"NoNulAtAll", "nginx: worker process", "nginx: worker process"},
        CmdLineCase{"BlanksAndNewlinesInsideArguments", "sh\0-c\0echo a  b\n\0"s,
                    "sh -c echo a  b\n"},
        CmdLineCase{"BytesThatAreNotUtf8", "\xff\xfe\0caf\xc3\xa9\0"s, "\xff\xfe caf\xc3\xa9"},
        CmdLineCase{"GrowsPast256", std::string(300, 'x') + '\0', std::string(300, 'x')},
        // The separator ends one read and the next argument starts the following one.
        CmdLineCase{"SeparatorAcrossReads", std::string(4095, 'x') + "\0y\0"s,
                    std::string(4095, 'x') + " y"},
        CmdLineCase{"Large", std::string(100000, 'a') + "\0\0"s + std::string(100000, 'b'),
                    std::string(100000, 'a') + " " + std::string(100000, 'b')}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(CmdLineFailures, MissingFileAndReadError) {
  TempDir dir;
  dir.mkdir("proc/78/cmdline");  // opens, but reading a directory fails
  ProcRoot root(dir.path());
  TraceCapture capture;
  // 77 has no file at all and fails on opening; 78 fails on the read, whose record carries errno
  // EISDIR and the characters read so far, none here.
  EXPECT_EQ(getCmdLine(77), nullptr);
  EXPECT_EQ(getCmdLine(78), nullptr);
  std::vector<Record> want = {
      rec(0, "getCmdLine", "Failed to open %s.  Returning NULL.",
          "Failed to open /proc/77/cmdline.  Returning NULL."),
      rec(0, "getCmdLine",
          "Error %d reading file %s after reading characters: %s.  Returning NULL.",
          "Error " + std::to_string(EISDIR) +
              " reading file /proc/78/cmdline after reading characters: .  Returning NULL."),
  };
  EXPECT_EQ(capture.records(), want);
}

// ---- extractArgument

TEST(ExtractArgument, PiecesAroundTheFirstBlank) {
  // Piece 0 is the text before the first blank and piece 1 all of it after; only a space splits,
  // so "a\tb c" gives "a\tb", and any other index, or piece 1 of a text without a blank, gives
  // null.
  struct {
    const char* str;
    int which;
    const char* want;  // null: no piece
  } cases[] = {
      {"ls -l /tmp", 0, "ls"}, {"ls -l /tmp", 1, "-l /tmp"}, {"ls", 0, "ls"},
      {"ls", 1, nullptr},      {" x", 0, ""},                {" x", 1, "x"},
      {"a\tb c", 0, "a\tb"},   {"ls -l", 2, nullptr},        {"ls -l", -1, nullptr},
      {"", 0, ""},             {"", 1, nullptr},
  };
  TraceCapture capture;
  for (const auto& c : cases) {
    char* got = extractArgument(c.str, c.which);
    if (c.want) {
      EXPECT_EQ(take(got), c.want) << '"' << c.str << "\" " << c.which;
    } else {
      EXPECT_EQ(got, nullptr) << '"' << c.str << "\" " << c.which;
      // Frees whatever a failing case returned; for null this does nothing.
      std::free(got);
    }
  }
  // A null text gives null as well, and no case writes a record.
  EXPECT_EQ(extractArgument(nullptr, 0), nullptr);
  EXPECT_TRUE(capture.records().empty());
}

// ---- getStatus

TEST(GetStatus, WordsOfTheStateLetters) {
  // S and D both read as Waiting, while lowercase and other letters are Unsupported; 0xD2 as a
  // signed char is -46, no letter, and 'R' + 256 is 338, whose low 8 bits are 82, the code of 'R'.
  struct {
    int letter;
    const char* want;
  } cases[] = {
      {'R', "Running"},     {'S', "Waiting"},     {'D', "Waiting"},     {'T', "Stopped"},
      {'W', "Ready"},       {'Z', "Zombie"},      {'X', "Unsupported"}, {'I', "Unsupported"},
      {'t', "Unsupported"}, {'r', "Unsupported"}, {'0', "Unsupported"}, {0, "Unsupported"},
      {static_cast<char>(0xD2), "Unsupported"},  // 'R' + 0x80 as a signed char
      {'R' + 256, "Running"},                    // only the character's 8 bits count
  };
  for (const auto& c : cases) EXPECT_STREQ(getStatus(c.letter), c.want) << c.letter;
}

// ---- getTerminal

TEST(GetTerminal, LinkTargetOrEmptyWithADetailRecord) {
  TempDir dir;
  dir.mkdir("proc/9/fd");
  dir.mkdir("proc/10/fd");
  // The link targets need not exist; the text of the link itself is what comes back.
  std::filesystem::create_symlink("/dev/pts/4", dir.path() + "/proc/9/fd/2");
  // Raw bytes and the " (deleted)" suffix come back unchanged.
  std::filesystem::create_symlink("/tmp/caf\xc3\xa9 \xff (deleted)", dir.path() + "/proc/10/fd/2");
  ProcRoot root(dir.path());
  TraceCapture capture;
  EXPECT_EQ(take(getTerminal(9)), "/dev/pts/4");
  EXPECT_EQ(take(getTerminal(10)), "/tmp/caf\xc3\xa9 \xff (deleted)");
  EXPECT_TRUE(capture.records().empty());
  // 11 has no fd directory: the answer is an empty string, not null, with one level 3 record
  // naming the link path.
  EXPECT_EQ(take(getTerminal(11)), "");
  ASSERT_EQ(capture.records().size(), 1u);
  const Record r = capture.records()[0];
  EXPECT_EQ(r.level, 3);
  EXPECT_EQ(r.function, "getTerminal");
  EXPECT_NE(r.text.find("/proc/11/fd/2"), std::string::npos) << r;
}

// ---- getData

// The places getData fills, set beforehand to values it would never read.
struct Data {
  char* name = nullptr;
  char* basename = nullptr;
  char* arguments = nullptr;
  char* terminal = nullptr;
  char state = '?';
  int32_t ppid = -7, uid = -7, gid = -7, euid = -7, egid = -7, memUsed = -7;
  ~Data() {
    std::free(name);
    std::free(basename);
    std::free(arguments);
    std::free(terminal);
  }
  // getData takes gid before euid, unlike the order of the fields here; each place is passed by
  // name, so the values still land in the right fields.
  int read(int32_t pid) {
    return getData(pid, &name, &basename, &arguments, &terminal, &state, &ppid, &uid, &gid, &euid,
                   &egid, &memUsed);
  }
};

// Null shows as "(null)" so it never equals an empty string.
std::string str(const char* s) { return s ? s : "(null)"; }

using qzr::test::ProcessTree;

// 401 has a full command line: name and arguments both take it, while the basename comes from the
// status file.
TEST(GetData, ReadsEveryValueOfAProcess) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  TraceCapture capture;
  Data d;
  ASSERT_EQ(d.read(401), 0);
  EXPECT_EQ(str(d.name), "./odd --flag \xff\xfe caf\xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_EQ(str(d.arguments), str(d.name));
  EXPECT_EQ(str(d.basename), "odd");
  EXPECT_EQ(str(d.terminal), "/tmp/out \xff.log");
  EXPECT_EQ(d.state, 'T');
  EXPECT_EQ(d.ppid, 1);
  EXPECT_EQ(d.uid, 1001);
  EXPECT_EQ(d.euid, 0);
  EXPECT_EQ(d.gid, 2002);
  EXPECT_EQ(d.egid, 5);
  EXPECT_EQ(d.memUsed, 2000);
  EXPECT_TRUE(capture.records().empty());
}

TEST(GetData, KernelThreadKeepsTheCallersMemoryFigure) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  TraceCapture capture;
  Data d;
  // 2 is a kernel thread: an empty command line, no terminal link and no VmSize line.
  ASSERT_EQ(d.read(2), 0);
  EXPECT_EQ(str(d.name), "kthreadd");
  EXPECT_EQ(str(d.basename), "kthreadd");
  EXPECT_EQ(str(d.arguments), "");
  EXPECT_EQ(str(d.terminal), "");
  EXPECT_EQ(d.state, 'S');
  EXPECT_EQ(d.memUsed, -7);  // no VmSize: line
  // The only record is getTerminal's, as the link is missing.
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].level, 3);
  EXPECT_EQ(capture.records()[0].function, "getTerminal");
}

TEST(GetData, ProcessGoneAfterItsStatusFile) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  TraceCapture capture;
  Data d;
  // 600 has a status file but no command line and no terminal link.
  ASSERT_EQ(d.read(600), 0);
  // No command line: the status name stands in for it.
  EXPECT_EQ(str(d.name), "leaving");
  EXPECT_EQ(str(d.arguments), "leaving");
  EXPECT_EQ(str(d.basename), "leaving");
  EXPECT_EQ(str(d.terminal), "");
  // VmSize comes from the status file, which was still there.
  EXPECT_EQ(d.memUsed, 4000);
  auto recs = capture.records();
  // getData writes no processor-time record; only the command line and terminal failures appear,
  // in that order.
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0], rec(0, "getCmdLine", "Failed to open %s.  Returning NULL.",
                         "Failed to open /proc/600/cmdline.  Returning NULL."));
  EXPECT_EQ(recs[1].function, "getTerminal");
}

TEST(GetData, MissingStatusFileWritesNothing) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  TraceCapture capture;
  Data d;
  EXPECT_EQ(d.read(500), -1);
  // On this failure nothing is written: the strings stay null and every sentinel stays.
  EXPECT_EQ(d.name, nullptr);
  EXPECT_EQ(d.terminal, nullptr);
  EXPECT_EQ(d.state, '?');
  EXPECT_EQ(d.uid, -7);
  EXPECT_EQ(d.memUsed, -7);
  std::vector<Record> want = {rec(0, "getData", "Failed to open: %s.  Returning -1.",
                                  "Failed to open: /proc/500/status.  Returning -1.")};
  EXPECT_EQ(capture.records(), want);
}

// Status files of one or a few lines, with an empty command line, and what they fill.
struct StatusCase {
  const char* name;
  std::string status;
  std::string basename;
  char state;
  int32_t ppid, uid, euid, gid, egid, memUsed;
};

class StatusLines : public ::testing::TestWithParam<StatusCase> {};

// The command line is empty, so name falls back to the status name and arguments stays empty.
TEST_P(StatusLines, FillTheirPlaces) {
  const StatusCase& c = GetParam();
  TempDir dir;
  dir.write("proc/5/status", c.status);
  dir.write("proc/5/cmdline", "");
  ProcRoot root(dir.path());
  Data d;
  ASSERT_EQ(d.read(5), 0);
  EXPECT_EQ(str(d.basename), c.basename);
  EXPECT_EQ(str(d.name), c.basename);  // the command line is empty
  EXPECT_EQ(str(d.arguments), "");
  EXPECT_EQ(d.state, c.state);
  EXPECT_EQ(d.ppid, c.ppid);
  EXPECT_EQ(d.uid, c.uid);
  EXPECT_EQ(d.euid, c.euid);
  EXPECT_EQ(d.gid, c.gid);
  EXPECT_EQ(d.egid, c.egid);
  EXPECT_EQ(d.memUsed, c.memUsed);
}

const int32_t N = -7;  // left as the caller set it

// After "Name:\t" runs of blanks collapse to one, leading ones vanish and tabs stay, while a name
// line without the tab gives an empty name; Uid and Gid give the real then the effective id,
// 4294967294 becoming 4294967294 - 2^32 = -2 in 32 bits; only exact, case-sensitive keys count, so
// Groups, VmPeak, uid and vmsize fill nothing.
INSTANTIATE_TEST_SUITE_P(
    Files, StatusLines,
    ::testing::Values(
        StatusCase{"NameBlanksCollapse", "Name:\tmy  prog\n", "my prog", '?', N, N, N, N, N, N},
        StatusCase{"NameLeadingBlanksVanish", "Name:\t   lead\n", "lead", '?', N, N, N, N, N, N},
        StatusCase{"NameTrailingBlankStays", "Name:\tfoo \n", "foo ", '?', N, N, N, N, N, N},
        StatusCase{"NameTabsStayInside", "Name:\ta\tb\n", "a\tb", '?', N, N, N, N, N, N},
        StatusCase{"NameWithoutTab", "Name: x\n", "", '?', N, N, N, N, N, N},
        StatusCase{"NameEmpty", "Name:\t\n", "", '?', N, N, N, N, N, N},
        StatusCase{"LastNameLineWins", "Name:\tfirst\nName:\tsecond\n", "second", '?', N, N, N,
                   N, N, N},
        StatusCase{"UidRealAndEffective", "Uid:\t500\t0\t0\t0\n", "", '?', N, 500, 0, N, N, N},
        StatusCase{"UidWithOneNumber", "Uid:\t500\n", "", '?', N, 500, N, N, N, N},
        StatusCase{"IdsKeepTheir32Bits", "Uid:\t4294967294\t65534\nGid:\t4294967295\t7\n", "",
                   '?', N, -2, 65534, -1, 7, N},
        StatusCase{"GroupsIsNotGid", "Groups:\t5 6\nGid:\t7\t8\n", "", '?', N, N, N, 7, 8, N},
        StatusCase{"VmPeakIsNotVmSize", "VmPeak:\t 9 kB\nVmSize:\t   8 kB\n", "", '?', N, N, N,
                   N, N, 8},
        // A size past 2^31 - 1 kB (an address-space reservation of 20 TiB) stays positive.
        StatusCase{"VmSizeSaturates", "VmSize:\t21474836480 kB\n", "", '?', N, N, N, N, N,
                   2147483647},
        StatusCase{"StateLetter", "State:\tZ (zombie)\nPPid:\t42\n", "", 'Z', 42, N, N, N, N, N},
        StatusCase{"StateWithoutLetter", "State:\n", "", '?', N, N, N, N, N, N},
        StatusCase{"KeysAreCaseSensitive", "uid:\t1\t1\nvmsize:\t3\n", "", '?', N, N, N, N, N, N},
        StatusCase{"LongLineLeavesTheOthers",
                   "Groups:\t" + std::string(5000, '7') + "\nUid:\t5\t6\n", "", '?', N, 5, 6, N,
                   N, N},
        // A line longer than 1023 characters arrives in pieces, each looked at as a line.
        StatusCase{"PiecesOfALongLineAreLines", std::string(1023, 'x') + "Uid:\t9\t9\n", "", '?',
                   N, 9, 9, N, N, N},
        StatusCase{"Empty", "", "", '?', N, N, N, N, N, N}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- getSystemJiffies, getSystemUptime

struct SystemCase {
  const char* name;
  const char* file;  // null: no such file
  uint64_t want;
  // The texts of the expected records, in order; empty when the read succeeds.
  std::vector<std::string> texts;  // the records
};

// Runs the reader over the case's file at proc/<file> (none when the case has no text): its
// answer, and the texts of its records, each a failure record of the reader's own.
void expectSystemCase(const SystemCase& c, const char* file, uint64_t (*reader)(),
                      const char* function) {
  TempDir dir;
  // proc exists even when the file does not, so NoFile tests a missing file, not a missing
  // directory.
  dir.mkdir("proc");
  if (c.file) dir.write(std::string("proc/") + file, c.file);
  ProcRoot root(dir.path());
  TraceCapture capture;
  EXPECT_EQ(reader(), c.want);
  std::vector<std::string> texts;
  for (const Record& r : capture.records()) {
    // Every record of these readers is a level 0 failure of the reader itself.
    EXPECT_EQ(r.level, 0);
    EXPECT_EQ(r.function, function);
    texts.push_back(r.text);
  }
  EXPECT_EQ(texts, c.texts);
}

class Jiffies : public ::testing::TestWithParam<SystemCase> {};

// The figure is user, nice, system and idle of the "cpu " line: 100 + 20 + 30 + 850 = 1000.
TEST_P(Jiffies, SumOfTheFirstFourCounters) {
  expectSystemCase(GetParam(), "stat", getSystemJiffies, "getSystemJiffies");
}

// A later aggregate line replaces an earlier one (2 * 4 = 8), missing counters count as zero (5 +
// 6 = 11) and cpu0 lines never count; 2^64 - 2 plus 1 fits exactly, a larger total stays at 2^64 -
// 1, and a total of 0, as in AllZero where 5 is the fifth counter, is reported as no cpu line.
INSTANTIATE_TEST_SUITE_P(
    Files, Jiffies,
    ::testing::Values(
        SystemCase{"LaterNumbersIgnored", "cpu  100 20 30 850 7 8 9 0 0 0\ncpu0 1 1 1 1\n", 1000, {}},
        SystemCase{"LastAggregateLineDecides", "cpu  1 1 1 1\ncpu  2 2 2 2\n", 8, {}},
        SystemCase{"ShortLine", "cpu  5 6\n", 11, {}},
        SystemCase{"BeyondThirtyTwoBits", "cpu  4294967296 1 0 0\n", 4294967297ULL, {}},
        // Read as "%llu" reads them: all digits of a counter past 64 bits are taken and it
        // saturates; a sign is taken, and a minus negates modulo 2^64.
        SystemCase{"TwentyThreeDigitsSaturate", "cpu  99999999999999999999999 0 0 0\n",
                   18446744073709551615ULL, {}},
        // -20 is read as 2^64 - 20: the total goes past 2^64 - 1 and saturates there instead of
        // wrapping round to a plausible figure.
        SystemCase{"SignedCounters", "cpu  +100 -20 40 880\n", 18446744073709551615ULL, {}},
        SystemCase{"LargestTotalThatFits", "cpu  18446744073709551614 1 0 0\n",
                   18446744073709551615ULL, {}},
        SystemCase{"TotalPastTwoToTheSixtyFourSaturates", "cpu  18446744073709551615 1 0 0\n",
                   18446744073709551615ULL, {}},
        SystemCase{"TwiceTwoToTheSixtyThreeSaturates",
                   "cpu  9223372036854775808 9223372036854775808 0 0\n",
                   18446744073709551615ULL, {}},
        SystemCase{"OnlyPerProcessorLines", "cpu0 50 10 15 425\ncpu1 50 10 15 425\n", 0,
                   {"No cpu line was found in /proc/stat.  Returning 0."}},
        SystemCase{"AllZero", "cpu  0 0 0 0 5\n", 0,
                   {"No cpu line was found in /proc/stat.  Returning 0."}},
        SystemCase{"NoFile", nullptr, 0, {"Failed to open /proc/stat.  Returning 0."}}),
    [](const auto& i) { return std::string(i.param.name); });

class Uptime : public ::testing::TestWithParam<SystemCase> {};

TEST_P(Uptime, WholeSecondsInMilliseconds) {
  expectSystemCase(GetParam(), "uptime", getSystemUptime, "getSystemUptime");
}

// 18446744073709551 * 1000 = 18446744073709551000 fits under 2^64 - 1 = 18446744073709551615,
// while 18446744073709552 * 1000 does not and saturates; a result of 0, from 0.50 or from an empty
// first line, is reported as no uptime line.
INSTANTIATE_TEST_SUITE_P(
    Files, Uptime,
    ::testing::Values(
        SystemCase{"FractionDropped", "12345.67 20000.00\n", 12345000, {}},
        SystemCase{"PlusSignTaken", "+12.50 1.00\n", 12000, {}},
        SystemCase{"LargestThatFits", "18446744073709551.99 1.00\n", 18446744073709551000ULL, {}},
        SystemCase{"MillisecondsSaturate", "18446744073709552.00 1.00\n",
                   18446744073709551615ULL, {}},
        SystemCase{"TwentyDigitsSaturate", "99999999999999999999.50 1.00\n",
                   18446744073709551615ULL, {}},
        SystemCase{"BelowOneSecond", "0.50 1.00\n", 0,
                   {"No uptime line was found in /proc/uptime.  Returning 0."}},
        SystemCase{"OnlyTheFirstLine", "\n77.0 1.0\n", 0,
                   {"No uptime line was found in /proc/uptime.  Returning 0."}},
        SystemCase{"Empty", "", 0, {"No uptime line was found in /proc/uptime.  Returning 0."}},
        SystemCase{"NoFile", nullptr, 0, {"Failed to open /proc/uptime.  Returning 0."}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(SystemFigures, StatWithoutTheAggregateLine) {
  // The fixture's stat has only per-processor lines while its uptime is 12345 seconds, so only the
  // jiffies reader fails and only it writes a record.
  ProcRoot root(fixture("process-stat-percpu"));
  TraceCapture capture;
  EXPECT_EQ(getSystemJiffies(), 0u);
  EXPECT_EQ(getSystemUptime(), 12345000u);
  std::vector<Record> want = {rec(0, "getSystemJiffies", "No cpu line was found in %s.  Returning 0.",
                                  "No cpu line was found in /proc/stat.  Returning 0.")};
  EXPECT_EQ(capture.records(), want);
}

// ---- getProcessTime

std::string statLine(const std::string& comm, const std::string& utime, const std::string& stime) {
  return "77 (" + comm + ") S 1 77 77 34816 -1 4194304 10 0 0 0 " + utime + " " + stime +
         " 0 0 20 0 1 0 100 9216000 300 18446744073709551615 1 1 0 0\n";
}

// The format of the level 3 record each successful getProcessTime writes.
const char* const kTimes = "utime: %llu, stime: %llu, jiffies: %llu, uptime: %llu";

TEST(ProcessTime, WorkedExamplesInSinglePrecision) {
  TempDir dir;
  dir.write("proc/77/stat", statLine("sshd", "150", "50"));
  ProcRoot root(dir.path());
  TraceCapture capture;
  // getProcessTime takes pid, uptime, jiffies: (150 + 50) / 102400 * 512000 = 1000.
  EXPECT_EQ(getProcessTime(77, 512000, 102400), 1000.0f);
  std::vector<Record> want = {rec(3, "getProcessTime", kTimes,
                                  "utime: 150, stime: 50, jiffies: 102400, uptime: 512000")};
  EXPECT_EQ(capture.records(), want);
  // The share is rounded to a float before the multiplication.
  EXPECT_EQ(static_cast<double>(getProcessTime(77, 500000, 100000)), 1000.00006103515625);
}

TEST(ProcessTime, FieldsCountFromTheLastParenthesis) {
  TempDir dir;
  dir.write("proc/77/stat", statLine("a b) (c", "150", "50"));
  // 78's comm is a lone ")"; only the last ")" ends it, so the fields after it, 150 and 50, are
  // still found.
  dir.write("proc/78/stat", "78 ()) R 1 78 78 0 -1 0 0 0 0 0 150 50 0\n");
  ProcRoot root(dir.path());
  EXPECT_EQ(getProcessTime(77, 512000, 102400), 1000.0f);
  EXPECT_EQ(getProcessTime(78, 512000, 102400), 1000.0f);
}

TEST(ProcessTime, TicksFromTwoToTheSixtyThreeOnAreUnsigned) {
  TempDir dir;
  dir.write("proc/77/stat", statLine("big", "9223372036854775808", "0"));
  ProcRoot root(dir.path());
  // 2^63 ticks over 2^63 jiffies is a share of 1, times an uptime of 1000; a signed 64-bit reading
  // could not hold 2^63.
  EXPECT_EQ(getProcessTime(77, 1000, 9223372036854775808ULL), 1000.0f);
}

// The tick fields are read as "%llu" reads them: a sign is taken, and a minus negates modulo
// 2^64, so a negative tick count becomes a huge one rather than a failure.
TEST(ProcessTime, SignedTicks) {
  TempDir dir;
  dir.write("proc/77/stat", statLine("sshd", "+150", "50"));
  dir.write("proc/78/stat", statLine("sshd", "-50", "250"));
  ProcRoot root(dir.path());
  TraceCapture capture;
  EXPECT_EQ(getProcessTime(77, 512000, 102400), 1000.0f);
  // 2^64 - 50 is 2^64 as a float: 2^64 / 102400 * 512000 is about 5 * 2^64.
  EXPECT_FLOAT_EQ(getProcessTime(78, 512000, 102400), 92233720368547758080.0f);
  std::vector<Record> want = {
      rec(3, "getProcessTime", kTimes, "utime: 150, stime: 50, jiffies: 102400, uptime: 512000"),
      rec(3, "getProcessTime", kTimes,
          "utime: 18446744073709551566, stime: 250, jiffies: 102400, uptime: 512000"),
  };
  EXPECT_EQ(capture.records(), want);
}

// Only absurd figures leave the float range: the answer then saturates at the largest float
// instead of turning infinite; what fits is as before.
TEST(ProcessTime, BeyondTheFloatRangeSaturates) {
  TempDir dir;
  dir.write("proc/77/stat", statLine("big", "18446744073709551615", "18446744073709551615"));
  ProcRoot root(dir.path());
  // Both ticks at 2^64 - 1 sum to about 2^65 without wrapping; times 2^64 - 1 over 1 that is near
  // 2^129, past FLT_MAX of about 2^128.
  EXPECT_EQ(getProcessTime(77, 18446744073709551615ULL, 1), FLT_MAX);
  EXPECT_EQ(getProcessTime(77, 1, 1), 36893488147419103232.0f);  // 2^65
  // (2^65 - 2) / (2^64 - 1) is 2, and times 1000 gives 2000.
  EXPECT_EQ(getProcessTime(77, 1000, 18446744073709551615ULL), 2000.0f);
}

TEST(ProcessTime, FailuresGiveMinusOne) {
  TempDir dir;
  dir.write("proc/77/stat", statLine("sshd", "150", "50"));
  // 79's line ends before fields 14 and 15.
  dir.write("proc/79/stat", "79 (cut) S 1 79 79 0 -1 4194304 10\n");
  dir.mkdir("proc/80/stat");  // opens, but reading a directory fails
  ProcRoot root(dir.path());
  TraceCapture capture;
  // Without either system figure nothing is opened.
  EXPECT_EQ(getProcessTime(77, 0, 102400), -1.0f);
  // A zero uptime and a zero jiffies figure both give the same getUptime() record.
  EXPECT_EQ(getProcessTime(77, 512000, 0), -1.0f);
  // 78 has no stat file.
  EXPECT_EQ(getProcessTime(78, 512000, 102400), -1.0f);
  EXPECT_EQ(getProcessTime(79, 512000, 102400), -1.0f);
  EXPECT_EQ(getProcessTime(80, 512000, 102400), -1.0f);
  const char* const cannot = "Could not read the processor times from %s.  Returning -1.";
  std::vector<Record> want = {
      rec(0, "getProcessTime", "getUptime() failed.  Returning -1.",
          "getUptime() failed.  Returning -1."),
      rec(0, "getProcessTime", "getUptime() failed.  Returning -1.",
          "getUptime() failed.  Returning -1."),
      rec(0, "getProcessTime", "Failed to open %s.  Returning -1.",
          "Failed to open /proc/78/stat.  Returning -1."),
      rec(0, "getProcessTime", cannot,
          "Could not read the processor times from /proc/79/stat.  Returning -1."),
      rec(0, "getProcessTime", cannot,
          "Could not read the processor times from /proc/80/stat.  Returning -1."),
  };
  EXPECT_EQ(capture.records(), want);
}

}  // namespace
