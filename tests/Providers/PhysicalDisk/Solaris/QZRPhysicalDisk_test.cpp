// Disk sampling through the test source of the statistics library: when a walk happens, what a
// walk stores and writes, and how the slots and their changes behave as disks come and go.
#include <cerrno>
#include <string>
#include <vector>

#include "disk_test_support.h"

namespace qzr::disk::test {
namespace {

const char* const kDecide = "fetch_kstat_ifnecessary";
const char* const kWalk = "fetch_kstat_disk_info";
const char* const kCopy = "copy_diskinfo";
const char* const kWalkEntry = "Entry -- fixed to report all types of disks (SCSCI, IDE, FD...)";
const char* const kMetrics =
    "3:metrics: disk = %s, nread = %llu, nwritten = %llu reads = %llu, writes = %llu, "
    "delta_reads = %f, delta_writes = %f, delta_nread = %f, delta_nwritten = %f,  "
    "delta_rtime = %f , delta_wlastupdate = %f, wlastupdate = %llu, rtime = %llu";

std::vector<std::string> texts(const std::vector<Record>& recs) {
  std::vector<std::string> out;
  for (const Record& r : recs) out.push_back(std::to_string(r.level) + " " + r.text);
  return out;
}

bool walked(const std::vector<Record>& recs) {
  for (const Record& r : recs) {
    if (r.function == kWalk) return true;
  }
  return false;
}

TEST_F(DiskTest, FirstWalkStoresCountersSinceBootWithItsRecords) {
  TraceCapture capture;
  Stat cpu{"cpu_stat0"};
  cpu.type = KSTAT_TYPE_NAMED;
  Stat part{"sd0,a"};
  part.cls = "partition";
  Stat disk{"sd0", 4096, 8192, 3, 5, 7000, 9000};
  refreshAt(1000, {cpu, part, disk});

  std::vector<Record> want = {
      rec(2, kDecide, "Entry"),
      rec(2, kDecide, "updating interval = %d", "updating interval = 1"),
      rec(2, kWalk, kWalkEntry),
      rec(2, "initialize_disk_info", "Entry"),
      rec(2, "initialize_disk_info", "Exit"),
      rec(3, kWalk, "Device : Name: %s Class: %s Module: %s",
          "Device : Name: sd0,a Class: partition Module: sd"),
      rec(3, kWalk, "skipping device : %s %s \t", "skipping device : sd0,a partition \t"),
      rec(3, kWalk, "Device : Name: %s Class: %s Module: %s",
          "Device : Name: sd0 Class: disk Module: sd"),
      rec(3, kWalk, "found disk %s %s", "found disk sd sd0"),
      rec(2, kCopy, "Entry-- copying info for %s (with ull math)",
          "Entry-- copying info for sd0 (with ull math)"),
      rec(3, kCopy, kMetrics,
          "3:metrics: disk = sd0, nread = 4096, nwritten = 8192 reads = 3, writes = 5, "
          "delta_reads = 3.000000, delta_writes = 5.000000, delta_nread = 4096.000000, "
          "delta_nwritten = 8192.000000,  delta_rtime = 7000.000000 , delta_wlastupdate = "
          "9000.000000, wlastupdate = 9000, rtime = 7000"),
      rec(2, kCopy, "Exit"),
      rec(2, kWalk, "Exit"),
      rec(2, kDecide, "Exit"),
  };
  EXPECT_EQ(capture.records(), want);
  EXPECT_EQ(n_disks, 1);
  EXPECT_EQ(interval_between_last_fetches, 1);
  EXPECT_EQ(lastfetched, 1000);
  EXPECT_STREQ(slot(0).disk, "sd0");
  EXPECT_EQ(slot(0).delta_totBytes, 4096.0f + 8192.0f);
  EXPECT_EQ(slot(0).delta_totXfers, 8.0f);

  // Until a second walk every answer is -1, for any name, without a lookup.
  capture.clear();
  EXPECT_EQ(get_disk_data("sd0", READ_BYTES_SEC), -1.0f);
  EXPECT_EQ(get_disk_data("nosuch", ACTIVE), -1.0f);
  auto recs = capture.records();
  ASSERT_EQ(recs.size(), 6u);
  EXPECT_EQ(recs[0], rec(3, "get_disk_data", "Entry to fetch data for %s, %d",
                         "Entry to fetch data for sd0, 0"));
  EXPECT_EQ(recs[1], rec(3, "get_disk_data", "interval between fetches = %d ",
                         "interval between fetches = 1 "));
  EXPECT_EQ(recs[2], rec(2, "get_disk_data",
                         "Exit nothing to calculate.. 1st time metrics.. returning -1"));
  EXPECT_EQ(recs[5].text, recs[2].text);
}

// The statistics library's own source, pointed at a fixture tree by the one /proc seam: the
// whole disks of /proc/diskstats in file order, their sectors as bytes, and rates from them.
TEST_F(DiskTest, WalksTheDiskstatsOfTheProcRoot) {
  kstat::useDiskstats();
  FakeClock::now = 1000;
  {
    qzr::test::ProcRoot root(qzr::test::fixture("disk-linux"));
    fetch_kstat_ifnecessary();
  }
  ASSERT_EQ(n_disks, 3);
  EXPECT_STREQ(slot(0).disk, "sda");
  EXPECT_STREQ(slot(1).disk, "nvme0n1");
  EXPECT_STREQ(slot(2).disk, "cciss/c0d0");
  EXPECT_EQ(slot(0).nread, 2000u * 512);
  EXPECT_EQ(slot(0).writes, 200u);
  EXPECT_EQ(slot(0).rtime, 50u * 1000000);

  qzr::test::TempDir dir;
  dir.mkdir("sys/block/sda/device");  // a whole disk: a device backs it
  dir.write("proc/diskstats", "8 0 sda 100 5 2022 30 200 6 4000 40 0 50 70\n");
  qzr::test::ProcRoot root(dir.path());
  FakeClock::now = 1011;
  fetch_kstat_ifnecessary();
  ASSERT_EQ(n_disks, 1);
  EXPECT_FLOAT_EQ(get_disk_data("sda", READ_BYTES_SEC), 22.0f * 512 / 11);
  EXPECT_FLOAT_EQ(get_disk_data("sda", NUM_WRITES_SEC), 0.0f);
}

// When a refresh walks, and the interval it stores, relative to a first walk at second 1000.
struct Timing {
  const char* name;
  long at;
  bool walks;
  int32_t interval;
  float readBytesSec;  // sd0 grew by 2200 bytes read
};

class RefreshTiming : public DiskTest, public ::testing::WithParamInterface<Timing> {};

TEST_P(RefreshTiming, WalksOnlyAfterTenSeconds) {
  const Timing& c = GetParam();
  refreshAt(1000, {{"sd0", 1000}});
  TraceCapture capture;
  refreshAt(c.at, {{"sd0", 3200}});
  auto recs = capture.records();
  EXPECT_EQ(walked(recs), c.walks);
  EXPECT_EQ(interval_between_last_fetches, c.interval);
  EXPECT_EQ(lastfetched, c.walks ? c.at : 1000);
  if (!c.walks) {
    std::vector<Record> want = {
        rec(2, kDecide, "Entry"),
        rec(2, kDecide, "no need to perform kstat at this time %lu \n",
            "no need to perform kstat at this time " + std::to_string(c.at) + " \n"),
        rec(2, kDecide, "Exit")};
    EXPECT_EQ(recs, want);
  }
  EXPECT_FLOAT_EQ(get_disk_data("sd0", READ_BYTES_SEC), c.readBytesSec);
}

INSTANTIATE_TEST_SUITE_P(
    Seconds, RefreshTiming,
    ::testing::Values(Timing{"SameSecond", 1000, false, 1, -1.0f},
                      Timing{"TenLater", 1010, false, 1, -1.0f},
                      Timing{"ElevenLater", 1011, true, 11, 200.0f},
                      Timing{"LongAfter", 1000 + 2200, true, 2200, 1.0f},
                      // A clock set back walks, but a period without a positive length gives
                      // no rates: the answers are -1 as after a first walk.
                      Timing{"OneSecondBack", 999, true, -1, -1.0f},
                      Timing{"FarBack", 10, true, -990, -1.0f}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(DiskTest, RatesComeBackAfterAClockSetBack) {
  refreshAt(1000, {{"sd0", 0}});
  refreshAt(1011, {{"sd0", 1100}});
  EXPECT_FLOAT_EQ(get_disk_data("sd0", READ_BYTES_SEC), 100.0f);
  refreshAt(500, {{"sd0", 2200}});
  EXPECT_EQ(interval_between_last_fetches, -511);
  EXPECT_EQ(get_disk_data("sd0", READ_BYTES_SEC), -1.0f);
  EXPECT_EQ(get_disk_data("sd0", NUM_TOTAL_SEC), -1.0f);
  refreshAt(511, {{"sd0", 2200 + 5500}});
  EXPECT_EQ(interval_between_last_fetches, 11);
  EXPECT_FLOAT_EQ(get_disk_data("sd0", READ_BYTES_SEC), 500.0f);
}

TEST_F(DiskTest, EmptyChainOrNoDisksStillCountsAsAWalk) {
  refreshAt(1000, {});
  EXPECT_EQ(n_disks, 0);
  EXPECT_EQ(lastfetched, 1000);
  Stat tape{"st0"};
  tape.cls = "tape";
  refreshAt(1011, {tape});
  EXPECT_EQ(n_disks, 0);
  EXPECT_EQ(lastfetched, 1011);
  EXPECT_EQ(get_disk_data("st0", READ_BYTES_SEC), 0.0f);
}

TEST_F(DiskTest, OnlyTheExactClassDiskCounts) {
  std::vector<Stat> chain;
  for (const char* cls : {"Disk", "disk ", "dis", "disks", "", "DISK", "disk"}) {
    Stat s{std::string("c_") + cls};
    s.cls = cls;
    chain.push_back(s);
  }
  refreshAt(1000, chain);
  ASSERT_EQ(n_disks, 1);
  EXPECT_STREQ(slot(0).disk, "c_disk");
}

// Slots go by position. A slot that changed hands since the walk before, or that the walk before
// did not fill, starts from the new disk's counters: its changes for the period are 0.
TEST_F(DiskTest, ASlotThatChangedHandsStartsANewBaseline) {
  refreshAt(1000, {{"a", 100}, {"b", 200}, {"c", 300}});
  refreshAt(1011, {{"a", 1200}, {"b", 1300}, {"c", 1400}});
  // b vanished: c moves down into b's slot; its change is not c minus b.
  TraceCapture capture;
  refreshAt(1022, {{"a", 2300}, {"c", 50000}});
  EXPECT_EQ(n_disks, 2);
  EXPECT_FLOAT_EQ(get_disk_data("a", READ_BYTES_SEC), 100.0f);
  EXPECT_STREQ(slot(1).disk, "c");
  EXPECT_EQ(slot(1).delta_nread, 0.0f);
  EXPECT_EQ(slot(1).delta_totBytes, 0.0f);
  EXPECT_EQ(get_disk_data("c", READ_BYTES_SEC), 0.0f);
  bool noted = false;
  for (const Record& r : capture.records()) {
    noted |= r == rec(3, kCopy, "new baseline for %s in slot %d", "new baseline for c in slot 1");
  }
  EXPECT_TRUE(noted);
  // The slot beyond the list keeps what it had.
  EXPECT_STREQ(slot(2).disk, "c");
  EXPECT_EQ(slot(2).nread, 1400u);
  // The walk after compares c with its own counters again.
  refreshAt(1033, {{"a", 2300}, {"c", 50000 + 1100}});
  EXPECT_FLOAT_EQ(get_disk_data("c", READ_BYTES_SEC), 100.0f);
  EXPECT_FLOAT_EQ(get_disk_data("a", READ_BYTES_SEC), 0.0f);

  // A disk new in a later walk, in a slot never used: no counters since boot as its change.
  refreshAt(1044, {{"a", 2300}, {"c", 51100}, {"d", 1u << 30}});
  EXPECT_EQ(slot(2).delta_nread, 0.0f);
  // Back in the slot it held two walks ago: not compared against those old counters either.
  refreshAt(1055, {{"a", 2300}});
  refreshAt(1066, {{"a", 2300}, {"c", 99999}});
  EXPECT_EQ(slot(1).delta_nread, 0.0f);
  refreshAt(1077, {{"a", 2300}, {"c", 99999 + 2200}});
  EXPECT_FLOAT_EQ(get_disk_data("c", READ_BYTES_SEC), 200.0f);
}

// The getters find a disk by name as the latest walk left the slots: the lowest slot of a name
// answers, a name gone from the walk is unknown, and a name that took over a slot or came back
// into one is found there, whether or not the number of disks changed.
TEST_F(DiskTest, GettersFindTheLowestSlotOfANameAsTheLatestWalkLeftIt) {
  auto unknown = [](const char* name) {
    TraceCapture capture;
    const float got = get_disk_data(name, READ_BYTES_SEC);
    const auto recs = capture.records();
    return got == 0.0f && recs.size() == 4 &&
           recs[2] == rec(0, "get_disk_data", "Could not find metrics for Disk %s",
                          std::string("Could not find metrics for Disk ") + name);
  };
  refreshAt(1000, {{"a", 0}, {"b", 0}, {"a", 0}, {"d", 0}});
  refreshAt(1011, {{"a", 1100}, {"b", 2200}, {"a", 9900}, {"d", 0}});
  EXPECT_FLOAT_EQ(get_disk_data("a", READ_BYTES_SEC), 100.0f);
  EXPECT_FLOAT_EQ(get_disk_data("b", READ_BYTES_SEC), 200.0f);
  // As many disks as before, but c has taken b's slot.
  refreshAt(1022, {{"a", 2200}, {"c", 5}, {"a", 9900}, {"d", 0}});
  EXPECT_TRUE(unknown("b"));
  refreshAt(1033, {{"a", 3300}, {"c", 5 + 3300}, {"a", 9900}, {"d", 0}});
  EXPECT_FLOAT_EQ(get_disk_data("c", READ_BYTES_SEC), 300.0f);
  EXPECT_FLOAT_EQ(get_disk_data("a", READ_BYTES_SEC), 100.0f);
  // Fewer disks, and no slot changed hands: the slot beyond the walk keeps d but answers nothing.
  refreshAt(1044, {{"a", 4400}, {"c", 5 + 4400}, {"a", 9900}});
  EXPECT_STREQ(slot(3).disk, "d");
  EXPECT_TRUE(unknown("d"));
  // d back in the slot it had.
  refreshAt(1055, {{"a", 5500}, {"c", 5 + 5500}, {"a", 9900}, {"d", 0}});
  refreshAt(1066, {{"a", 6600}, {"c", 5 + 6600}, {"a", 9900}, {"d", 1100}});
  EXPECT_FLOAT_EQ(get_disk_data("d", READ_BYTES_SEC), 100.0f);
}

// The change of each counter between two samples.
struct Counters {
  const char* name;
  Stat before, after;
  float nread, nwritten, reads, writes, rtime, wlastupdate;
};

class CounterChange : public DiskTest, public ::testing::WithParamInterface<Counters> {};

TEST_P(CounterChange, IsTheGrowthOfEachCounter) {
  const Counters& c = GetParam();
  refreshAt(1000, {c.before});
  refreshAt(1011, {c.after});
  const diskinfo& r = slot(0);
  EXPECT_EQ(r.delta_nread, c.nread);
  EXPECT_EQ(r.delta_nwritten, c.nwritten);
  EXPECT_EQ(r.delta_reads, c.reads);
  EXPECT_EQ(r.delta_writes, c.writes);
  EXPECT_EQ(r.delta_rtime, c.rtime);
  EXPECT_EQ(r.delta_wlastupdate, c.wlastupdate);
  EXPECT_EQ(r.delta_totBytes, c.nread + c.nwritten);
  EXPECT_EQ(r.delta_totXfers, c.reads + c.writes);
  EXPECT_EQ(r.reads, c.after.reads);  // stored zero-extended
  EXPECT_EQ(r.nread, c.after.nread);
}

const uint64_t kBig = 1ull << 62;
INSTANTIATE_TEST_SUITE_P(
    Samples, CounterChange,
    ::testing::Values(
        Counters{"Growth", {"d", 10, 20, 1, 2, 30, 40}, {"d", 110, 220, 4, 7, 330, 440},
                 100, 200, 3, 5, 300, 400},
        // The operation counts are 32 bits wide: a wrap counts what was added.
        Counters{"OperationCountsWrap", {"d", 0, 0, 0xFFFFFFF0u, 0xFFFFFFFFu}, {"d", 0, 0, 0x10, 1},
                 0, 0, 32, 2, 0, 0},
        // A 64-bit counter that went down (reset, or another device) grew by nothing.
        Counters{"WideCountersGoingDownGiveZero",
                 {"d", 5000, 5000, 9, 9, 5000, 5000}, {"d", 4000, 10, 9, 9, 1, 4999}, 0, 0, 0, 0,
                 0, 0},
        Counters{"HugeGrowth", {"d", 0, 1}, {"d", kBig * 3, 1}, static_cast<float>(kBig * 3), 0,
                 0, 0, 0, 0}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(DiskTest, ADiskThatCannotBeReadIsLeftOutOfTheWalk) {
  refreshAt(1000, {{"a", 0}, {"b", 0}});
  Stat a{"a", 1100};
  a.readFails = true;
  TraceCapture capture;
  refreshAt(1011, {a, {"b", 2200}});
  ASSERT_EQ(n_disks, 1);
  EXPECT_STREQ(slot(0).disk, "b");
  EXPECT_EQ(slot(0).delta_nread, 0.0f);  // b moved into a's slot
  auto t = texts(capture.records());
  EXPECT_NE(std::find(t.begin(), t.end(),
                      "1 kstat_read failed for a (errno " + std::to_string(EIO) +
                          "); it is left out of this walk"),
            t.end());
}

TEST_F(DiskTest, AFailedOpenKeepsEverythingAsItWas) {
  refreshAt(1000, {{"a", 0}});
  refreshAt(1011, {{"a", 1100}});
  kstat::failOpen(true);
  TraceCapture capture;
  refreshAt(1100, {{"a", 999999}});
  std::vector<Record> want = {
      rec(2, kDecide, "Entry"),
      rec(2, kDecide, "updating interval = %d", "updating interval = 89"),
      rec(2, kWalk, kWalkEntry),
      rec(0, kWalk, "kstat_open failed (errno %d); the disk figures stay as they were",
          "kstat_open failed (errno " + std::to_string(EAGAIN) + "); the disk figures stay as they were"),
      rec(2, kWalk, "Exit"),
      rec(2, kDecide, "Exit")};
  EXPECT_EQ(capture.records(), want);
  EXPECT_EQ(interval_between_last_fetches, 11);
  EXPECT_EQ(lastfetched, 1011);
  EXPECT_EQ(n_disks, 1);
  EXPECT_FLOAT_EQ(get_disk_data("a", READ_BYTES_SEC), 100.0f);
  // The next refresh measures from the latest walk that happened.
  kstat::failOpen(false);
  refreshAt(1111, {{"a", 1100 + 10000}});
  EXPECT_EQ(interval_between_last_fetches, 100);
  EXPECT_FLOAT_EQ(get_disk_data("a", READ_BYTES_SEC), 100.0f);
}

TEST_F(DiskTest, AClockThatFailsAtTheEndOfAWalkGivesAPeriodOfUnknownLength) {
  refreshAt(1000, {{"a", 0}});
  FakeClock::fails = {false, true};  // the refresh decision reads it fine, the walk's end not
  TraceCapture capture;
  refreshAt(1011, {{"a", 1100}});
  auto t = texts(capture.records());
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t[t.size() - 4], "0 gettimeofday returned -1 ( EINVAL = 22, EPERM = 1)");
  EXPECT_EQ(t[t.size() - 3], "0 initializing current time to 100000!");
  EXPECT_EQ(lastfetched, 100000);
  EXPECT_EQ(n_disks, 1);
  EXPECT_FLOAT_EQ(get_disk_data("a", READ_BYTES_SEC), 100.0f);  // this walk's period was known
  // The next walk cannot know how long its period was: no rates from it, but it walks.
  refreshAt(2000000, {{"a", 2200}});
  EXPECT_EQ(lastfetched, 2000000);
  EXPECT_EQ(interval_between_last_fetches, 1);
  EXPECT_EQ(get_disk_data("a", READ_BYTES_SEC), -1.0f);
  refreshAt(2000011, {{"a", 3300}});
  EXPECT_FLOAT_EQ(get_disk_data("a", READ_BYTES_SEC), 100.0f);
}

TEST_F(DiskTest, AClockThatFailsBeforeTheWalkStillWalks) {
  refreshAt(1000, {{"a", 0}});
  FakeClock::fails = {true};
  TraceCapture capture;
  refreshAt(1005, {{"a", 1100}});
  auto recs = capture.records();
  ASSERT_GE(recs.size(), 3u);
  EXPECT_EQ(recs[1], rec(1, kDecide, "gettimeofday returned %d; the time since the latest walk is unknown",
                         "gettimeofday returned -1; the time since the latest walk is unknown"));
  EXPECT_TRUE(walked(recs));
  EXPECT_EQ(lastfetched, 1005);
  EXPECT_EQ(get_disk_data("a", READ_BYTES_SEC), -1.0f);
}

std::vector<Stat> disks(int n) {
  std::vector<Stat> out;
  for (int i = 0; i < n; ++i) out.push_back(Stat{"d" + std::to_string(i), 1000u + i});
  return out;
}

TEST_F(DiskTest, AThousandDisksAreAllFolded) {
  TraceCapture capture;
  refreshAt(1000, disks(1000));
  EXPECT_EQ(n_disks, 1000);
  EXPECT_STREQ(slot(999).disk, "d999");
  auto recs = capture.records();
  EXPECT_EQ(recs[recs.size() - 2], rec(2, kWalk, "Exit"));
}

// At the limit every name still leads to its own slot, found or not found by its name alone.
TEST_F(DiskTest, EachOfAThousandDisksAnswersForItself) {
  refreshAt(1000, disks(1000));
  auto grown = disks(1000);
  for (std::size_t i = 0; i < grown.size(); ++i) grown[i].nread += 11 * i;
  refreshAt(1011, grown);
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "d" + std::to_string(i);
    ASSERT_EQ(get_disk_data(name.c_str(), READ_BYTES_SEC), static_cast<float>(i)) << name;
    ASSERT_EQ(get_disk_data(("x" + name).c_str(), READ_BYTES_SEC), 0.0f) << name;
  }
}

// The 1001st disk stops the walk; the first thousand were sampled as usual and the walk's time
// is theirs, so the ten-second rule and the next interval measure from it.
TEST_F(DiskTest, TheThousandAndFirstDiskStopsTheWalk) {
  refreshAt(1000, disks(1001));
  TraceCapture capture;
  auto more = disks(1001);
  for (Stat& s : more) s.nread += 11000;
  refreshAt(1011, more);
  auto recs = capture.records();
  ASSERT_GE(recs.size(), 2u);
  EXPECT_EQ(recs[recs.size() - 2],
            rec(0, kWalk, "cannot collect data for more than %d disks. stopping fetching\n\n",
                "cannot collect data for more than 1000 disks. stopping fetching\n\n"));
  EXPECT_EQ(recs.back(), rec(2, kDecide, "Exit"));  // the walk writes no exit of its own
  EXPECT_EQ(n_disks, 1000);
  EXPECT_EQ(lastfetched, 1011);
  EXPECT_FLOAT_EQ(get_disk_data("d999", READ_BYTES_SEC), 1000.0f);
  EXPECT_EQ(get_disk_data("d1000", READ_BYTES_SEC), 0.0f);
  capture.clear();
  refreshAt(1015, more);
  EXPECT_FALSE(walked(capture.records()));
  refreshAt(1022, disks(1001));
  EXPECT_EQ(interval_between_last_fetches, 11);
}

}  // namespace
}  // namespace qzr::disk::test
