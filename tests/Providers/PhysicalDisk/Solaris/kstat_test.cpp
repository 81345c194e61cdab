// Our statistics library over /proc/diskstats: what the chain holds for each kind of line, the
// disk/partition class from /sys/block, the counters in bytes and nanoseconds, and failures.
#include <gtest/gtest.h>

#include <time.h>

#include <cerrno>
#include <string>
#include <vector>

#include "kstat.h"
#include "kstat_sources.h"
#include "test_support.h"

namespace {

using qzr::test::fixture;
using qzr::test::TempDir;

struct Seen {
  std::string name, cls, module;
  kstat_io_t io;
  bool operator==(const Seen& o) const {
    return name == o.name && cls == o.cls && module == o.module && io.nread == o.io.nread &&
           io.nwritten == o.io.nwritten && io.reads == o.io.reads && io.writes == o.io.writes &&
           io.rtime == o.io.rtime;
  }
};
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << s.name << " " << s.cls << " " << s.module << " " << s.io.nread << " "
            << s.io.nwritten << " " << s.io.reads << " " << s.io.writes << " " << s.io.rtime;
}

int64_t monotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class Diskstats : public ::testing::Test {
 protected:
  void TearDown() override {
    qzr_kstat_set_root(nullptr);
    EXPECT_EQ(qzr_kstat_open_handles(), 0);
  }
  // The whole chain of one handle, read entry by entry.
  static std::vector<Seen> chain(int64_t* earliest = nullptr, int64_t* latest = nullptr) {
    std::vector<Seen> out;
    kstat_ctl_t* kc = kstat_open();
    EXPECT_NE(kc, nullptr);
    if (!kc) return out;
    for (kstat_t* ks = kc->kc_chain; ks; ks = ks->ks_next) {
      EXPECT_EQ(ks->ks_type, KSTAT_TYPE_IO);
      kstat_io_t io{};
      EXPECT_EQ(kstat_read(kc, ks, &io), 0);
      if (earliest && (out.empty() || io.wlastupdate < *earliest)) *earliest = io.wlastupdate;
      if (latest && (out.empty() || io.wlastupdate > *latest)) *latest = io.wlastupdate;
      out.push_back(Seen{ks->ks_name, ks->ks_class, ks->ks_module, io});
    }
    kstat_close(kc);
    return out;
  }
};

TEST_F(Diskstats, EachDeviceLineIsAnIoStatistic) {
  qzr_kstat_set_root(fixture("disk-linux").c_str());
  int64_t before = monotonicNow(), earliest = 0, latest = 0;
  auto seen = chain(&earliest, &latest);
  int64_t after = monotonicNow();
  const int64_t ms = 1000000;
  std::vector<Seen> want = {
      {"sda", "disk", "sd", {2000 * 512, 4000 * 512, 100, 200, 50 * ms, 0}},
      {"sda1", "partition", "sd", {1800 * 512, 3000 * 512, 90, 150, 45 * ms, 0}},
      // The kernel's operation count is wider than the entry's: it keeps the low 32 bits.
      {"nvme0n1", "disk", "blkext", {8 * 512, 16 * 512, 5, 7, 1234 * ms, 0}},
      // A name with '/' shows under /sys/block with '!'.
      {"cciss/c0d0", "disk", "cciss", {2 * 512, 5 * 512, 1, 4, 7 * ms, 0}},
      // The short layout of old kernels' partitions has no time.
      {"hda1", "partition", "ide0", {22 * 512, 44 * 512, 11, 33, 0, 0}},
      // Lines with a word that is no number, too few or an odd count of counters, or a name
      // too long for an entry are no device.
  };
  EXPECT_EQ(seen, want);
  // Every entry carries the moment the counters were taken.
  EXPECT_EQ(earliest, latest);
  EXPECT_LE(before, earliest);
  EXPECT_LE(latest, after);
}

TEST_F(Diskstats, ClassesAreLookedUpAgainWhenTheDevicesChange) {
  TempDir dir;
  const std::string sda = "   8       0 sda 1 0 2 0 3 0 4 0 0 5 0\n";
  const std::string sdb = "   8      16 sdb 1 0 2 0 3 0 4 0 0 5 0\n";
  dir.write("proc/diskstats", sda + sdb);
  dir.write("sys/block/sda/dev", "8:0\n");
  qzr_kstat_set_root(dir.path().c_str());
  auto first = chain();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].cls, "disk");
  EXPECT_EQ(first[1].cls, "partition");
  EXPECT_EQ(first[0].module, "unknown");  // no /proc/devices

  // Same devices: what is known stands, /sys/block is not read again.
  dir.write("sys/block/sdb/dev", "8:16\n");
  EXPECT_EQ(chain()[1].cls, "partition");

  // A device came: everything is looked up afresh.
  dir.write("proc/diskstats", sda + sdb + "   8      32 sdc 1 0 2 0 3 0 4 0 0 5 0\n");
  auto third = chain();
  ASSERT_EQ(third.size(), 3u);
  EXPECT_EQ(third[1].cls, "disk");
  EXPECT_EQ(third[2].cls, "partition");
}

TEST_F(Diskstats, EmptyAndMissingFiles) {
  TempDir dir;
  dir.write("proc/diskstats", "");
  qzr_kstat_set_root(dir.path().c_str());
  kstat_ctl_t* kc = kstat_open();
  ASSERT_NE(kc, nullptr);
  EXPECT_EQ(kc->kc_chain, nullptr);
  EXPECT_EQ(kstat_close(kc), 0);

  TempDir none;
  qzr_kstat_set_root(none.path().c_str());
  errno = 0;
  EXPECT_EQ(kstat_open(), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(Diskstats, ReadsOnlyEntriesOfItsOwnHandle) {
  qzr_kstat_set_root(fixture("disk-linux").c_str());
  kstat_ctl_t* kc = kstat_open();
  ASSERT_NE(kc, nullptr);
  kstat_t stranger{};
  stranger.ks_type = KSTAT_TYPE_IO;
  kstat_io_t io{};
  EXPECT_EQ(kstat_read(kc, &stranger, &io), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(kstat_read(kc, kc->kc_chain, nullptr), -1);
  EXPECT_EQ(kstat_read(nullptr, kc->kc_chain, &io), -1);
  EXPECT_EQ(kstat_close(kc), 0);
  EXPECT_EQ(kstat_close(nullptr), -1);
}

// A long file arrives whole: many devices, each one read.
TEST_F(Diskstats, ManyDevices) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 1500; ++i) {
    text += "   9 " + std::to_string(i) + " md" + std::to_string(i) + " 1 0 " + std::to_string(i) +
            " 0 3 0 4 0 0 5 0 0 0 0 0 0 0\n";
  }
  dir.write("sys/block/md1498/dev", "9:1498\n");
  dir.write("proc/diskstats", text);
  qzr_kstat_set_root(dir.path().c_str());
  auto seen = chain();
  ASSERT_EQ(seen.size(), 1500u);
  EXPECT_EQ(seen[1499].name, "md1499");
  EXPECT_EQ(seen[1499].io.nread, 1499u * 512);
  EXPECT_EQ(seen[1498].cls, "disk");
  EXPECT_EQ(seen[1499].cls, "partition");
}

// The chain a test sets is handed out as set, read failures included.
TEST(SetChain, IsHandedOutAsSet) {
  qzr_kstat_entry entries[2] = {};
  entries[0] = {KSTAT_TYPE_NAMED, "cpu", "cpu_stat0", "misc", {}, 0};
  entries[1] = {KSTAT_TYPE_IO, "sd", "sd0", "disk", {1, 2, 3, 4, 5, 6}, 1};
  ASSERT_EQ(qzr_kstat_use_entries(entries, 2), 0);
  kstat_ctl_t* kc = kstat_open();
  ASSERT_NE(kc, nullptr);
  kstat_t* first = kc->kc_chain;
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->ks_name, "cpu_stat0");
  kstat_io_t io{};
  EXPECT_EQ(kstat_read(kc, first, &io), -1);  // not an I/O statistic
  ASSERT_NE(first->ks_next, nullptr);
  EXPECT_EQ(kstat_read(kc, first->ks_next, &io), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(first->ks_next->ks_next, nullptr);
  kstat_close(kc);
  qzr_kstat_fail_open(1);
  EXPECT_EQ(kstat_open(), nullptr);
  EXPECT_EQ(errno, EAGAIN);
  qzr_kstat_fail_open(0);
  qzr_kstat_use_diskstats();
}

}  // namespace
