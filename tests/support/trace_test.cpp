// The trace library: capture for tests, the level filter and whole lines from many threads.
// Run with QZR_TRACE_FILE and QZR_TRACE_LEVEL=2 set (see tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "QZRNtvTrace.h"
#include "test_support.h"

namespace {

using qzr::test::Record;

// Arguments are level, component, source path, function, context, format, then format values; each
// Record keeps both the format and its expansion.
TEST(TraceCapture, KeepsEveryFieldInOrder) {
  qzr::test::TraceCapture capture;
  const char* name = "swap";
  trace_log(3, "QZRMemory", "Providers/Memory/Linux/QZRMemory", "getMemInfo", "none",
            "Swap %s: %lld, %d", name, 5LL, -1);
  trace_log(0, "Common", "Providers/common/genericList", "new_list", "none", "plain");
  std::vector<Record> want = {
      {3, "QZRMemory", "Providers/Memory/Linux/QZRMemory", "getMemInfo", "none", "Swap %s: %lld, %d",
       "Swap swap: 5, -1"},
      {0, "Common", "Providers/common/genericList", "new_list", "none", "plain", "plain"},
  };
  EXPECT_EQ(capture.records(), want);
}

TEST(TraceCapture, AcceptsNullsLongTextsAndKeepsErrno) {
  qzr::test::TraceCapture capture;
  std::string big(10000, 'y');
  errno = EACCES;
  // Every string is null, the format too: the component comes back as "(null)" and the text as
  // empty.
  trace_log(1, nullptr, nullptr, nullptr, nullptr, nullptr);
  trace_log(1, "C", "P", "f", "none", "%s", big.c_str());
  // errno set before logging must still hold after both calls.
  EXPECT_EQ(errno, EACCES);
  auto recs = capture.records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].component, "(null)");
  EXPECT_EQ(recs[0].text, "");
  EXPECT_EQ(recs[1].text, big);
}

// Records written by several threads at once are each captured whole, none lost.
TEST(TraceCapture, KeepsEveryRecordOfManyThreads) {
  qzr::test::TraceCapture capture;
  std::vector<std::thread> threads;
  // Six threads of 300 records each give the 1800 checked below.
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 300; ++i) trace_log(3, "C", "P", "f", "none", "t%d i%d", t, i);
    });
  }
  for (auto& th : threads) th.join();
  const std::vector<Record> recs = capture.records();
  ASSERT_EQ(recs.size(), 1800u);
  // next[t] is the next index expected from thread t, so threads may interleave but each one's
  // records must run 0, 1, 2, …
  std::vector<int> next(6, 0);
  for (const Record& r : recs) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(r.text.c_str(), "t%d i%d", &t, &i), 2) << r.text;
    ASSERT_TRUE(t >= 0 && t < 6);
    EXPECT_EQ(i, next[t]++) << "records of one thread stay in its order";
  }
}

// Records above the level are not written; each written record is one whole line, even when
// eight threads write at once.
TEST(TraceOutput, FiltersByLevelAndWritesWholeLines) {
  const char* file = std::getenv("QZR_TRACE_FILE");
  if (!file) GTEST_SKIP() << "QZR_TRACE_FILE not set";
  // Empties the file so the count below covers only this test's lines.
  std::ofstream(file, std::ios::trunc).close();
  // Any level-3 line would fail the regex below, which demands L2.
  trace_log(3, "C", "P", "f", "none", "detail %d", 1);  // filtered out at level 2
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      // Thread t's payload is 300+t copies of 'a'+t, e.g. 302 'c's for t=2, so a line mixed with
      // another thread's bytes fails the length check.
      std::string payload(300 + t, static_cast<char>('a' + t));
      for (int i = 0; i < 200; ++i)
        trace_log(2, "C", "P", "f", "none", "t%d i%d %s", t, i, payload.c_str());
    });
  }
  for (auto& th : threads) th.join();
  // The level-0 record comes after all threads have joined and marks the end: the loop stops at "
  // L0 ", so 8×200 = 1600 lines come before it.
  trace_log(0, "C", "P", "f", "none", "line\nbreak");
  std::ifstream in(file);
  std::string line;
  int lines = 0;
  const std::regex shape(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z L2 C P f \[none\] t(\d) i\d+ ([a-h]+))");
  std::string last;
  while (std::getline(in, line)) {
    last = line;
    if (line.find(" L0 ") != std::string::npos) break;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(m[2].str(), std::string(300 + t, static_cast<char>('a' + t)));
    ++lines;
  }
  EXPECT_EQ(lines, 1600);
  // The newline in the text is written as the two characters \n, which keeps the record on one
  // line.
  EXPECT_NE(last.find("[none] line\\nbreak"), std::string::npos) << last;
}

}  // namespace
