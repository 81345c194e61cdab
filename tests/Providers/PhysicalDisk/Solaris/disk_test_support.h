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
#include "test_support.h"

namespace qzr::disk::test {

using qzr::test::Record;
using qzr::test::TraceCapture;

inline const char* const kComp = "QZRPhysicalDisk";
inline const char* const kPath = "Providers/PhysicalDisk/Solaris/QZRPhysicalDisk";

inline Record rec(int level, const char* function, const char* format, const std::string& text) {
  return Record{level, kComp, kPath, function, "none", format, text};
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
  std::vector<qzr_kstat_entry> entries;
  for (const Stat& s : stats) {
    qzr_kstat_entry e{};
    e.type = s.type;
    e.module = s.module.c_str();
    e.name = s.name.c_str();
    e.cls = s.cls.c_str();
    e.io = kstat_io_t{s.nread, s.nwritten, s.reads, s.writes, s.rtime, s.wlastupdate};
    e.read_fails = s.readFails;
    entries.push_back(e);
  }
  ASSERT_EQ(qzr_kstat_use_entries(entries.data(), entries.size()), 0);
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
    qzr_kstat_fail_open(0);
    qzr_kstat_use_diskstats();
    EXPECT_EQ(qzr_kstat_open_handles(), 0);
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
