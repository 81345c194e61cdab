// Our statistics library over /proc/diskstats: what the chain holds for each kind of line, the
// disk/virtual/partition class from /sys/block, the counters in bytes and nanoseconds, and
// failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "allocation_failure.h"
#include "kstat.h"
#include "kstat_sources.h"
#include "test_support.h"

namespace {

using qzr::test::fixture;
using qzr::test::ProcRoot;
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

// Makes `link` (below the folder, its folders made) a symbolic link to `target`.
void symlinkIn(const TempDir& dir, const std::string& target, const std::string& link) {
  std::string at = dir.path() + "/" + link;
  std::filesystem::create_directories(std::filesystem::path(at).parent_path());
  ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
}

// Makes NAME a whole disk of the tree: /sys/block/NAME with a `device` link. The link leads
// nowhere here; only the link itself counts.
void wholeDisk(const TempDir& dir, const std::string& name) {
  symlinkIn(dir, "../../../devices/" + name, "sys/block/" + name + "/device");
}

int64_t monotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class Diskstats : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(qzr::kstat::openHandles(), 0); }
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
  ProcRoot root(fixture("disk-linux"));
  int64_t before = monotonicNow(), earliest = 0, latest = 0;
  auto seen = chain(&earliest, &latest);
  int64_t after = monotonicNow();
  const int64_t ms = 1000000;
  std::vector<Seen> want = {
      {"sda", "disk", "sd", {2000 * 512, 4000 * 512, 100, 200, 50 * ms, 0}},
      {"sda1", "partition", "sd", {1800 * 512, 3000 * 512, 90, 150, 45 * ms, 0}},
      // The kernel's operation count is wider than the entry's: it keeps the low 32 bits.
      {"nvme0n1", "disk", "blkext", {8 * 512, 16 * 512, 5, 7, 1234 * ms, 0}},
      // A name with '/' shows under /sys/block with '!'. The fixture's `device` links lead
      // nowhere: the link itself makes the disk.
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

// One line of /proc/diskstats and what the chain holds for it: a partition (there is no
// /sys/block in its tree) with these counters, or no entry at all.
struct LineCase {
  const char* name;
  std::string line;
  const char* device;  // null: the line is no device
  kstat_io_t io;       // wlastupdate is not compared
};

class DiskstatsLine : public Diskstats, public ::testing::WithParamInterface<LineCase> {};

TEST_P(DiskstatsLine, GivesItsCountersOrNoEntry) {
  const LineCase& c = GetParam();
  TempDir dir;
  dir.write("proc/diskstats", c.line);
  ProcRoot root(dir.path());
  std::vector<Seen> want;
  if (c.device) want.push_back(Seen{c.device, "partition", "unknown", c.io});
  EXPECT_EQ(chain(), want);
}

constexpr int64_t kMs = 1000000;
constexpr uint32_t kAll32 = 0xFFFFFFFFu;
const std::string kCounters = " 1 0 2 0 3 0 4 0 0 5 0\n";
const kstat_io_t kIo = {2 * 512, 4 * 512, 1, 3, 5 * kMs, 0};

INSTANTIATE_TEST_SUITE_P(
    Lines, DiskstatsLine,
    ::testing::Values(
        LineCase{"Full", "8 0 sda 100 5 2000 30 200 6 4000 40 0 50 70\n", "sda",
                 {2000 * 512, 4000 * 512, 100, 200, 50 * kMs, 0}},
        // Newer kernels add discard and flush counters after the eleven.
        LineCase{"DiscardAndFlushCounters", "8 0 sda 1 0 2 0 3 0 4 0 0 5 0 6 7 8 9 10 11\n",
                 "sda", kIo},
        LineCase{"ShortLayout", "3 1 hda1 11 22 33 44\n", "hda1", {22 * 512, 44 * 512, 11, 33, 0, 0}},
        LineCase{"TabsAndCarriageReturn", "8\t0\tsda\t1 0 2 0 3 0 4 0 0 5 0\r\n", "sda", kIo},
        LineCase{"NoNewlineAtTheEnd", "8 0 sda 1 0 2 0 3 0 4 0 0 5 0", "sda", kIo},
        // A counter past 2^64 - 1 saturates there; the line still counts.
        LineCase{"BeyondSixtyFourBits",
                 "8 0 sda 18446744073709551616 0 2 0 99999999999999999999999 0 4 0 0 5 0\n",
                 "sda", {2 * 512, 4 * 512, kAll32, kAll32, 5 * kMs, 0}},
        // Bytes and nanoseconds that do not fit stop at the largest value of their type; the
        // largest counts that fit are converted exactly.
        LineCase{"LargestSectorsThatFit",
                 "8 0 sda 1 0 36028797018963967 0 3 0 36028797018963967 0 0 9223372036854 0\n",
                 "sda", {UINT64_MAX - 511, UINT64_MAX - 511, 1, 3, 9223372036854 * kMs, 0}},
        LineCase{"SectorsAndMillisecondsPastTheProducts",
                 "8 0 sda 1 0 36028797018963968 0 3 0 18446744073709551615 0 0 9223372036855 0\n",
                 "sda", {UINT64_MAX, UINT64_MAX, 1, 3, INT64_MAX, 0}},
        LineCase{"SaturatedCounts",
                 "8 0 sda 1 0 18446744073709551616 0 3 0 99999999999999999999 0 0 "
                 "18446744073709551617 0\n",
                 "sda", {UINT64_MAX, UINT64_MAX, 1, 3, INT64_MAX, 0}},
        LineCase{"ShortLayoutPastTheProduct",
                 "3 1 hda1 11 36028797018963968 33 9223372036854775807\n", "hda1",
                 {UINT64_MAX, UINT64_MAX, 11, 33, 0, 0}},
        LineCase{"LoneMinus", "8 0 sda 1 0 - 0 3 0 4 0 0 5 0\n", nullptr, {}},
        LineCase{"MinusSign", "8 0 sda -1 0 2 0 3 0 4 0 0 5 0\n", nullptr, {}},
        LineCase{"PlusSign", "8 0 sda +1 0 2 0 3 0 4 0 0 5 0\n", nullptr, {}},
        LineCase{"CharactersAfterTheDigits", "8 0 sda 1 0 2x 0 3 0 4 0 0 5 0\n", nullptr, {}},
        LineCase{"MajorNotANumber", "sd 0 sda" + kCounters, nullptr, {}},
        LineCase{"TooFewCounters", "8 32 sdc 1 2 3\n", nullptr, {}},
        LineCase{"EightCounters", "8 48 sdd 1 2 3 4 5 6 7 8\n", nullptr, {}},
        LineCase{"LongestName", "8 0 " + std::string(31, 'n') + kCounters, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", kIo},
        LineCase{"NameTooLong", "8 0 " + std::string(32, 'n') + kCounters, nullptr, {}}),
    [](const auto& i) { return std::string(i.param.name); });

// A sysfs tree as the kernel lays it out: each /sys/block entry a link into /sys/devices, a disk's
// `device` a link to what backs it, partitions inside their disk's folder, virtual devices under
// /sys/devices/virtual with no `device` (device-mapper and md have their own folders instead).
void sysfsTree(const TempDir& dir) {
  const std::string vda = "devices/pci0000:00/0000:00:02.0/virtio1/block/vda";
  const std::string nvme = "devices/pci0000:00/0000:00:04.0/nvme/nvme0/nvme0n1";
  dir.write("sys/" + vda + "/dev", "254:0\n");
  symlinkIn(dir, "../../../virtio1", "sys/" + vda + "/device");
  dir.write("sys/" + vda + "/vda1/partition", "1\n");
  symlinkIn(dir, "../" + vda, "sys/block/vda");
  dir.write("sys/" + nvme + "/dev", "259:0\n");
  symlinkIn(dir, "../../nvme0", "sys/" + nvme + "/device");
  dir.write("sys/" + nvme + "/nvme0n1p1/partition", "1\n");
  symlinkIn(dir, "../" + nvme, "sys/block/nvme0n1");
  for (const char* name : {"loop0", "zram0", "dm-0", "md0"}) {
    dir.write(std::string("sys/devices/virtual/block/") + name + "/dev", "0:0\n");
    symlinkIn(dir, std::string("../devices/virtual/block/") + name,
              std::string("sys/block/") + name);
  }
  symlinkIn(dir, "../../../../pci0000:00/0000:00:02.0/virtio1/block/vda/vda1",
            "sys/devices/virtual/block/dm-0/slaves/vda1");
  dir.write("sys/devices/virtual/block/md0/md/level", "raid1\n");
  dir.write("proc/devices",
            "Character devices:\n  1 mem\n\nBlock devices:\n  7 loop\n  9 md\n"
            "252 zram\n253 device-mapper\n254 virtblk\n259 blkext\n");
  const std::string counters = " 1 0 2 0 3 0 4 0 0 5 0 0 0 0 0\n";
  dir.write("proc/diskstats", " 254 0 vda" + counters + " 254 1 vda1" + counters +
                                  "   7 0 loop0" + counters + " 252 0 zram0" + counters +
                                  " 253 0 dm-0" + counters + "   9 0 md0" + counters +
                                  " 259 0 nvme0n1" + counters + " 259 1 nvme0n1p1" + counters);
}

// A device of that tree and what the chain says of it.
struct ClassCase {
  const char* name;
  const char* device;
  const char* cls;
  const char* module;
};
std::ostream& operator<<(std::ostream& os, const ClassCase& c) { return os << c.device; }

class DeviceClass : public Diskstats, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(DeviceClass, OnlyAWholeDeviceThatADeviceBacksIsADisk) {
  const ClassCase& c = GetParam();
  TempDir dir;
  sysfsTree(dir);
  ProcRoot root(dir.path());
  auto seen = chain();
  ASSERT_EQ(seen.size(), 8u);
  auto it =
      std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.name == c.device; });
  ASSERT_NE(it, seen.end());
  EXPECT_EQ(it->cls, c.cls);
  EXPECT_EQ(it->module, c.module);
}

INSTANTIATE_TEST_SUITE_P(
    Sysfs, DeviceClass,
    ::testing::Values(ClassCase{"Virtio", "vda", "disk", "virtblk"},
                      ClassCase{"VirtioPartition", "vda1", "partition", "virtblk"},
                      ClassCase{"Nvme", "nvme0n1", "disk", "blkext"},
                      ClassCase{"NvmePartition", "nvme0n1p1", "partition", "blkext"},
                      ClassCase{"Loop", "loop0", "virtual", "loop"},
                      ClassCase{"Zram", "zram0", "virtual", "zram"},
                      ClassCase{"DeviceMapper", "dm-0", "virtual", "device-mapper"},
                      ClassCase{"Md", "md0", "virtual", "md"}),
    [](const auto& i) { return std::string(i.param.name); });

// This machine's own devices: a disk is exactly a /sys/block entry with a `device` link, a
// /sys/block entry without one is virtual, and a name with no entry a partition.
TEST_F(Diskstats, ThisMachinesDisksHaveADevice) {
  if (::access("/proc/diskstats", R_OK) != 0 || ::access("/sys/block", X_OK) != 0) {
    GTEST_SKIP() << "no /proc/diskstats or /sys/block";
  }
  std::set<std::string> backed, unbacked;
  for (const auto& e : std::filesystem::directory_iterator("/sys/block")) {
    struct stat st;
    bool device = ::lstat((e.path() / "device").c_str(), &st) == 0;
    (device ? backed : unbacked).insert(e.path().filename().string());
  }
  for (const Seen& s : chain()) {
    std::string sysName = s.name;
    std::replace(sysName.begin(), sysName.end(), '/', '!');
    const char* want = backed.count(sysName)     ? "disk"
                       : unbacked.count(sysName) ? "virtual"
                                                 : "partition";
    EXPECT_EQ(s.cls, want) << s.name;
  }
}

TEST_F(Diskstats, ClassesAreLookedUpAgainWhenTheDevicesChange) {
  TempDir dir;
  const std::string sda = "   8       0 sda 1 0 2 0 3 0 4 0 0 5 0\n";
  const std::string sdb = "   8      16 sdb 1 0 2 0 3 0 4 0 0 5 0\n";
  dir.write("proc/diskstats", sda + sdb);
  wholeDisk(dir, "sda");
  ProcRoot root(dir.path());
  auto first = chain();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].cls, "disk");
  EXPECT_EQ(first[1].cls, "partition");
  EXPECT_EQ(first[0].module, "unknown");  // no /proc/devices

  // Same devices: what is known stands, /sys/block is not read again.
  wholeDisk(dir, "sdb");
  EXPECT_EQ(chain()[1].cls, "partition");

  // A device came: everything is looked up afresh.
  dir.write("proc/diskstats", sda + sdb + "   8      32 sdc 1 0 2 0 3 0 4 0 0 5 0\n");
  auto third = chain();
  ASSERT_EQ(third.size(), 3u);
  EXPECT_EQ(third[1].cls, "disk");
  EXPECT_EQ(third[2].cls, "partition");
}

// A handle's counters are those of the moment it was opened, however late they are read: a
// later open (which may fill a handle closed before it) changes no handle still open.
TEST_F(Diskstats, HandlesOpenSideBySideKeepTheirOwnCounters) {
  TempDir dir;
  auto line = [](int reads) {
    // A line of a different length each time, so that counters read from the wrong text or at
    // the wrong place show.
    return "   8       0 sda " + std::to_string(reads) + " 0 2 0 3 0 4 0 0 5 0\n" +
           "   8       1 sda1 1 0 2 0 3 0 4 0 0 5 0\n";
  };
  auto readsOf = [](kstat_ctl_t* kc) {
    std::vector<uint32_t> reads;
    for (kstat_t* ks = kc->kc_chain; ks; ks = ks->ks_next) {
      kstat_io_t io{};
      EXPECT_EQ(kstat_read(kc, ks, &io), 0);
      reads.push_back(io.reads);
    }
    return reads;
  };
  dir.write("proc/diskstats", line(7));
  ProcRoot root(dir.path());
  kstat_ctl_t* first = kstat_open();
  ASSERT_NE(first, nullptr);
  dir.write("proc/diskstats", line(123456));
  kstat_ctl_t* second = kstat_open();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(readsOf(first), (std::vector<uint32_t>{7, 1}));
  EXPECT_EQ(readsOf(second), (std::vector<uint32_t>{123456, 1}));
  EXPECT_EQ(kstat_close(first), 0);
  dir.write("proc/diskstats", line(42));
  kstat_ctl_t* third = kstat_open();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(readsOf(second), (std::vector<uint32_t>{123456, 1}));
  EXPECT_EQ(readsOf(third), (std::vector<uint32_t>{42, 1}));
  EXPECT_EQ(kstat_close(second), 0);
  EXPECT_EQ(kstat_close(third), 0);
}

// The classes found under one tree are not taken for those of another, even for the same devices.
TEST_F(Diskstats, ClassesAreLookedUpAgainUnderAnotherRoot) {
  const std::string sda = "   8       0 sda 1 0 2 0 3 0 4 0 0 5 0\n";
  TempDir withDisk, without;
  withDisk.write("proc/diskstats", sda);
  wholeDisk(withDisk, "sda");
  without.write("proc/diskstats", sda);
  without.mkdir("sys/block/sda");
  {
    ProcRoot root(withDisk.path());
    EXPECT_EQ(chain().at(0).cls, "disk");
  }
  {
    ProcRoot root(without.path());
    EXPECT_EQ(chain().at(0).cls, "virtual");
  }
}

TEST_F(Diskstats, EmptyMissingAndUnreadableFiles) {
  TempDir dir;
  dir.write("proc/diskstats", "");
  {
    ProcRoot root(dir.path());
    kstat_ctl_t* kc = kstat_open();
    ASSERT_NE(kc, nullptr);
    EXPECT_EQ(kc->kc_chain, nullptr);
    EXPECT_EQ(kstat_close(kc), 0);
  }
  TempDir none;
  {
    ProcRoot root(none.path());
    errno = 0;
    EXPECT_EQ(kstat_open(), nullptr);
    EXPECT_EQ(errno, ENOENT);
  }
  // Opens, but the first read fails: no handle, rather than a chain missing its devices.
  TempDir folder;
  folder.mkdir("proc/diskstats");
  {
    ProcRoot root(folder.path());
    errno = 0;
    EXPECT_EQ(kstat_open(), nullptr);
    EXPECT_EQ(errno, EISDIR);
  }
}

TEST_F(Diskstats, ReadsOnlyEntriesOfItsOwnHandle) {
  ProcRoot root(fixture("disk-linux"));
  kstat_ctl_t* kc = kstat_open();
  ASSERT_NE(kc, nullptr);
  kstat_t stranger{};
  stranger.ks_type = KSTAT_TYPE_IO;
  kstat_io_t io{};
  EXPECT_EQ(kstat_read(kc, &stranger, &io), -1);
  EXPECT_EQ(errno, EINVAL);
  // Inside the chain's storage but not at an entry's start: refused, never read as one.
  ASSERT_NE(kc->kc_chain->ks_next, nullptr);
  auto* within = reinterpret_cast<kstat_t*>(reinterpret_cast<std::uintptr_t>(kc->kc_chain) + 4);
  errno = 0;
  EXPECT_EQ(kstat_read(kc, within, &io), -1);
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
  dir.mkdir("sys/block/md1497");
  wholeDisk(dir, "md1498");
  dir.write("proc/diskstats", text);
  ProcRoot root(dir.path());
  auto seen = chain();
  ASSERT_EQ(seen.size(), 1500u);
  EXPECT_EQ(seen[1499].name, "md1499");
  EXPECT_EQ(seen[1499].io.nread, 1499u * 512);
  EXPECT_EQ(seen[1497].cls, "virtual");
  EXPECT_EQ(seen[1498].cls, "disk");
  EXPECT_EQ(seen[1499].cls, "partition");
}

// The chain a test sets is handed out as set, read failures included.
// Out of memory anywhere in the making of a handle: null with errno ENOMEM and nothing held.
// Each run reads through the other of two equal trees, so the devices are classified afresh
// every time (the class lookup allocates too).
TEST_F(Diskstats, OutOfMemoryGivesNoHandle) {
  TempDir trees[2];
  for (TempDir& dir : trees) {
    wholeDisk(dir, "sda");
    dir.write("proc/devices", "Block devices:\n  8 sd\n");
    dir.write("proc/diskstats",
              " 8 0 sda 1 0 2 0 3 0 4 0 0 5 0\n 8 1 sda1 1 0 2 0 3 0 4 0 0 5 0\n");
  }
  std::optional<ProcRoot> root;
  int next = 0;
  root.emplace(trees[next].path());
  const std::vector<Seen> want = {Seen{"sda", "disk", "sd", kIo},
                                  Seen{"sda1", "partition", "sd", kIo}};
  kstat_ctl_t* kc = nullptr;
  int error = 0;
  const long points = qzr::test::sweepAllocations(
      [&] {
        errno = 0;
        kc = kstat_open();
        error = errno;
      },
      [&](long n, bool failed) {
        if (kc) {
          std::vector<Seen> got;
          for (kstat_t* ks = kc->kc_chain; ks; ks = ks->ks_next) {
            kstat_io_t io{};
            EXPECT_EQ(kstat_read(kc, ks, &io), 0);
            got.push_back(Seen{ks->ks_name, ks->ks_class, ks->ks_module, io});
          }
          kstat_close(kc);
          EXPECT_EQ(got, want) << n;
        } else {
          EXPECT_TRUE(failed) << n;
          EXPECT_EQ(error, ENOMEM) << n;
        }
        EXPECT_EQ(qzr::kstat::openHandles(), 0) << n;
        next = 1 - next;
        root.reset();
        root.emplace(trees[next].path());
      });
  std::cout << "[ points   ] kstat_open over /proc/diskstats: " << points << " failure points\n";
}

TEST(SetChain, IsHandedOutAsSet) {
  const qzr::kstat::SetEntry entries[2] = {
      {KSTAT_TYPE_NAMED, "cpu", "cpu_stat0", "misc", {}, false},
      {KSTAT_TYPE_IO, "sd", "sd0", "disk", {1, 2, 3, 4, 5, 6}, true}};
  ASSERT_TRUE(qzr::kstat::useEntries(entries, 2));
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
  qzr::kstat::failOpen(true);
  EXPECT_EQ(kstat_open(), nullptr);
  EXPECT_EQ(errno, EAGAIN);
  qzr::kstat::failOpen(false);
  qzr::kstat::useDiskstats();
  EXPECT_EQ(qzr::kstat::openHandles(), 0);
}

}  // namespace
