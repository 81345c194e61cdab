// What the disk tests share: a chain set through the test source of the statistics library, a
// clock the test moves, and the records the library writes.
#ifndef QZR_DISK_TEST_SUPPORT_H
#define QZR_DISK_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "QZRPhysicalDisk.h"
#include "kstat_sources.h"
#include "libQZRPhysicalDisk.h"
#include "test_support.h"

namespace qzr::disk::test {

using qzr::test::Record;
using qzr::test::TraceCapture;

inline Record rec(int level, const char* function, const char* format, const std::string& text) {
  return Record{level, site().component, site().sourcePath, function, "none", format, text};
}
inline Record rec(int level, const char* function, const char* text) {
  return rec(level, function, text, text);
}

// One statistic of a chain; by default a disk.
struct Stat {
  std::string name;
  uint64_t nread = 0, nwritten = 0;
  uint32_t reads = 0, writes = 0;
  int64_t rtime = 0, wlastupdate = 0;
  std::string cls = "disk";
  std::string module = "sd";
  unsigned char type = KSTAT_TYPE_IO;
  bool readFails = false;
};

// The wall clock the library reads: `now` seconds, or a failure for each queued `true`.
struct FakeClock {
  static inline long now = 0;
  static inline std::deque<bool> fails;
  static int read(struct timeval* tv) {
    if (!fails.empty()) {
      bool fail = fails.front();
      fails.pop_front();
      if (fail) return -1;
    }
    tv->tv_sec = now;
    tv->tv_usec = 0;
    return 0;
  }
};

inline void setChain(const std::vector<Stat>& stats) {
  std::vector<kstat::SetEntry> entries;
  for (const Stat& s : stats) {
    entries.push_back(kstat::SetEntry{
        s.type, s.module.c_str(), s.name.c_str(), s.cls.c_str(),
        kstat_io_t{s.nread, s.nwritten, s.reads, s.writes, s.rtime, s.wlastupdate}, s.readFails});
  }
  ASSERT_TRUE(kstat::useEntries(entries.data(), entries.size()));
}

// Every test starts from the state at load, with the test source and the fake clock.
class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetForTesting();
    setClockForTesting(&FakeClock::read);
    FakeClock::now = 1000;
    FakeClock::fails.clear();
    setChain({});
  }
  void TearDown() override {
    resetForTesting();
    kstat::failOpen(false);
    kstat::useDiskstats();
    EXPECT_EQ(kstat::openHandles(), 0);
  }
  // A refresh at second `at` over this chain.
  static void refreshAt(long at, const std::vector<Stat>& stats) {
    FakeClock::now = at;
    setChain(stats);
    fetch_kstat_ifnecessary();
  }
  static const diskinfo& slot(int i) { return *disk_io_info[i]; }
};

}  // namespace qzr::disk::test

#endif
