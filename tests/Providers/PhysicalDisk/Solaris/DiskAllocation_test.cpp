// Out of memory and counters at their limit in the disk library: a walk that cannot allocate
// leaves the table exactly as it was (and getPhysicalDisks answers null with its record); a
// metric whose change came from a counter at its limit answers -1 with a level 1 record.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "allocation_failure.h"
#include "disk_test_support.h"
#include "fake_jni.h"

namespace qzr::disk::test {
namespace {

using qzr::test::FakeJni;
using qzr::test::ProcRoot;
using qzr::test::TempDir;

const std::string kPrefix = "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_";

// What a getter can see of the table: each filled slot, and the walk's times.
struct Slot {
  std::string name;
  uint64_t nread, nwritten, reads, writes, rtime;
  float dRead, dWritten, dReads, dWrites, dTime;
  float readBytesSec;
  bool operator==(const Slot&) const = default;
};
struct Table {
  std::vector<Slot> slots;
  int64_t lastfetched;
  int32_t interval;
  bool operator==(const Table&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Table& t) {
  os << t.lastfetched << "/" << t.interval << ":";
  for (const Slot& s : t.slots) os << " " << s.name << "=" << s.nread << "," << s.dRead;
  return os;
}

Table table() {
  Table t{{}, lastfetched, interval_between_last_fetches};
  for (int32_t i = 0; i < n_disks; ++i) {
    const diskinfo& r = *disk_io_info[i];
    t.slots.push_back(Slot{r.disk, r.nread, r.nwritten, r.reads, r.writes, r.rtime,
                           r.delta_nread, r.delta_nwritten, r.delta_reads, r.delta_writes,
                           r.delta_rtime, get_disk_data(r.disk, READ_BYTES_SEC)});
  }
  return t;
}

// A tree whose /sys/block holds the whole disks sda to sde, and /proc/diskstats the given lines.
class DiskstatsTree {
 public:
  DiskstatsTree() {
    for (const char* name : {"sda", "sdb", "sdc", "sdd", "sde"}) {
      const std::string at = dir_.path() + "/sys/block/" + name;
      std::filesystem::create_directories(at);
      std::filesystem::create_directory_symlink("../../devices/" + std::string(name),
                                                at + "/device");
    }
    dir_.write("proc/devices", "Block devices:\n  8 sd\n");
  }
  void lines(const std::string& text) { dir_.write("proc/diskstats", text); }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// One line of /proc/diskstats: `sectors` read and written, `ms` doing I/O.
std::string line(int minor, const char* name, unsigned long long sectors, unsigned long long ms) {
  const std::string s = std::to_string(sectors);
  return "8 " + std::to_string(minor) + " " + name + " 10 0 " + s + " 0 20 0 " + s + " 0 0 " +
         std::to_string(ms) + " 0\n";
}

class DiskAllocation : public DiskTest {
 protected:
  // Two walks over sda, sdb and sdc (at 1000 and 1011, so the table holds rates); then the file
  // of the third walk, at 1022: sda gone, so sdb and sdc move down a slot and sdd and sde come
  // in, each slot needing a new name and two slots a new record.
  void prepare(DiskstatsTree& tree) {
    resetForTesting();
    setClockForTesting(&FakeClock::read);
    tree.lines(line(0, "sda", 100, 10) + line(16, "sdb", 200, 20) + line(32, "sdc", 300, 30));
    FakeClock::now = 1000;
    fetch_kstat_ifnecessary();
    tree.lines(line(0, "sda", 1100, 110) + line(16, "sdb", 2200, 220) + line(32, "sdc", 3300, 330));
    FakeClock::now = 1011;
    fetch_kstat_ifnecessary();
    tree.lines(line(16, "sdb", 4400, 440) + line(32, "sdc", 6600, 660) + line(48, "sdd", 1, 1) +
               line(64, "sde", 2, 2));
    FakeClock::now = 1022;
  }
};

// fetchDiskInfo over every allocation of its walk, those of the statistics library included.
TEST_F(DiskAllocation, AWalkThatCannotAllocateLeavesTheTableAsItWas) {
  kstat::useDiskstats();
  DiskstatsTree tree;
  ProcRoot root(tree.path());
  prepare(tree);
  const Table before = table();
  ASSERT_EQ(before.slots.size(), 3u);
  ASSERT_TRUE(fetch_kstat_ifnecessary());
  const Table after = table();
  ASSERT_EQ(after.slots.size(), 4u);
  ASSERT_EQ(after.slots[3].name, "sde");

  FakeJni jni;
  long points[2];
  for (const bool keep : {true, false}) {  // with the records kept, then without
    prepare(tree);
    std::optional<TraceCapture> capture;
    if (keep) capture.emplace();
    points[keep] = qzr::test::sweepAllocations(
        [&] {
          Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_fetchDiskInfo(jni.env(), nullptr);
        },
        [&](long n, bool failed) {
          const auto records = keep ? capture->records() : std::vector<Record>{};
          if (lastfetched == 1022) {
            EXPECT_EQ(table(), after) << n;
          } else {
            EXPECT_TRUE(failed) << n;
            EXPECT_EQ(table(), before) << n;
            EXPECT_EQ(kstat::openHandles(), 0) << n;
            if (keep) {
              bool told = false;
              for (const Record& r : records) {
                told |= r.level == 0 && r.text.ends_with("the disk figures stay as they were");
              }
              EXPECT_TRUE(told) << n;
            }
          }
          prepare(tree);
          if (keep) capture->clear();
        });
  }
  std::cout << "[ points   ] fetchDiskInfo over /proc/diskstats: " << points[false]
            << " failure points (" << points[true] << " with the records kept)\n";
  EXPECT_FALSE(jni.exceptionPending());
}

// getPhysicalDisks when its walk is due: the names of the whole table, or null with a level 0
// record (an OutOfMemoryError pending where a JNI call or a string failed), nothing held.
TEST_F(DiskAllocation, GetPhysicalDisksGivesTheWholeListOrNull) {
  kstat::useDiskstats();
  DiskstatsTree tree;
  ProcRoot root(tree.path());
  const std::vector<std::string> before = {"sda", "sdb", "sdc"};
  const std::vector<std::string> after = {"sdb", "sdc", "sdd", "sde"};
  long points[2];
  for (const bool keep : {true, false}) {
    prepare(tree);
    auto jni = std::make_unique<FakeJni>();
    std::optional<TraceCapture> capture;
    if (keep) capture.emplace();
    jobjectArray disks = nullptr;
    points[keep] = qzr::test::sweepAllocations(
        [&] {
          disks = Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPhysicalDisks(jni->env(),
                                                                                       nullptr);
        },
        [&](long n, bool failed) {
          const auto records = keep ? capture->records() : std::vector<Record>{};
          if (disks) {
            EXPECT_EQ(FakeJni::strings(disks), after) << n;
            EXPECT_EQ(jni->liveRefs(), 1) << n;
          } else {
            EXPECT_TRUE(failed) << n;
            EXPECT_EQ(jni->liveRefs(), 0) << n;
            std::vector<std::string> names;
            for (const Slot& slot : table().slots) names.push_back(slot.name);
            EXPECT_TRUE(names == before || names == after) << n;
            if (keep) {
              ASSERT_FALSE(records.empty()) << n;
              EXPECT_EQ(records.back().level, 0) << n;
              EXPECT_EQ(records.back().function, kPrefix + "getPhysicalDisks") << n;
            }
          }
          prepare(tree);
          jni = std::make_unique<FakeJni>();
          if (keep) capture->clear();
        });
  }
  std::cout << "[ points   ] getPhysicalDisks over /proc/diskstats: " << points[false]
            << " failure points (" << points[true] << " with the records kept)\n";
}

// The eleven getters: the metric, or -1 with a level 0 record where the name's characters could
// not be had.
TEST_F(DiskAllocation, GettersGiveTheirMetricOrTheirFailureValue) {
  refreshAt(1000, {{"sd0", 0, 0, 0, 0, 0, 0}});
  refreshAt(1011, {{"sd0", 1100, 2200, 11, 22, 1000, 10000}});
  using Getter = jfloat (*)(JNIEnv*, jobject, jstring);
#define QZR_DISK_GETTER(m) {#m, Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_##m}
  const std::pair<const char*, Getter> getters[] = {
      QZR_DISK_GETTER(getDiskReadBytesSec),    QZR_DISK_GETTER(getDiskWriteBytesSec),
      QZR_DISK_GETTER(getDiskTotalBytesSec),   QZR_DISK_GETTER(getNumDiskReadsSec),
      QZR_DISK_GETTER(getNumDiskWritesSec),    QZR_DISK_GETTER(getNumDiskXfersSec),
      QZR_DISK_GETTER(getPercentDiskTime),     QZR_DISK_GETTER(getPercentDiskReadTime),
      QZR_DISK_GETTER(getPercentDiskWriteTime), QZR_DISK_GETTER(getAvgDiskBytesXfer),
      QZR_DISK_GETTER(getAvgDiskSecXfer)};
#undef QZR_DISK_GETTER
  for (const auto& entry : getters) {
    const char* const method = entry.first;
    const Getter getter = entry.second;
    FakeJni reference;
    const float want = getter(reference.env(), nullptr, reference.string("sd0"));
    long points[2];
    for (const bool keep : {true, false}) {
      auto jni = std::make_unique<FakeJni>();
      jstring sd0 = jni->string("sd0");
      std::optional<TraceCapture> capture;
      if (keep) capture.emplace();
      float got = 0.0f;
      points[keep] = qzr::test::sweepAllocations(
          [&] { got = getter(jni->env(), nullptr, sd0); },
          [&](long n, bool failed) {
            const auto records = keep ? capture->records() : std::vector<Record>{};
            if (jni->exceptionPending()) {
              EXPECT_TRUE(failed) << method << " " << n;
              EXPECT_EQ(got, -1.0f) << method << " " << n;
              if (keep) {
                EXPECT_TRUE(qzr::test::hasLevelZero(records)) << method << " " << n;
              }
            } else {
              EXPECT_EQ(got, want) << method << " " << n;
            }
            jni = std::make_unique<FakeJni>();
            sd0 = jni->string("sd0");
            if (keep) capture->clear();
          });
    }
    std::cout << "[ points   ] " << method << ": " << points[false] << " failure points ("
              << points[true] << " with the records kept)\n";
  }
}

TEST_F(DiskAllocation, AGetterWhoseNameCannotBeHadAnswersMinusOne) {
  refreshAt(1000, {{"sd0", 0}});
  refreshAt(1011, {{"sd0", 1100}});
  FakeJni jni;
  jstring sd0 = jni.string("sd0");
  jni.failCall("GetStringUTFChars", 1);
  TraceCapture capture;
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskReadBytesSec(jni.env(),
                                                                                    nullptr, sd0),
            -1.0f);
  EXPECT_TRUE(jni.exceptionPending());
  const char* f = "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskReadBytesSec";
  EXPECT_EQ(capture.records(),
            (std::vector<Record>{
                rec(2, f, "Entry"),
                rec(0, f, "The disk name's characters could not be had; returning -1"),
                rec(2, f, "Exit.  Returning: %f", "Exit.  Returning: -1.000000")}));
}

// A counter at its limit (as the statistics library gives one that does not fit) on either end
// of the period spoils the metrics worked out from its change, and only those.
struct LimitCase {
  const char* name;
  Stat first, second;
  uint32_t spoiled;  // metrics (bit per Metric) that answer -1
};

class CounterAtLimit : public DiskTest, public ::testing::WithParamInterface<LimitCase> {};

constexpr uint64_t kTop = UINT64_MAX;
constexpr int64_t kTopTime = INT64_MAX;
constexpr uint32_t kBytesMetrics = 1u << READ_BYTES_SEC | 1u << WRITE_BYTES_SEC |
                                   1u << TOTAL_BYTES_SEC | 1u << RACTIVE | 1u << WACTIVE |
                                   1u << AVG_DISK_BYTES_XFER;
constexpr uint32_t kTimeMetrics = 1u << ACTIVE | 1u << RACTIVE | 1u << WACTIVE |
                                  1u << AVG_DISK_SEC_XFER;

TEST_P(CounterAtLimit, SpoilsTheMetricsOfItsChange) {
  const LimitCase& c = GetParam();
  // Against a reference disk with the same changes but none at the limit.
  Stat plain1 = c.first, plain2 = c.second;
  plain1.name = plain2.name = "ref";
  for (Stat* s : {&plain1, &plain2}) {
    if (s->nread == kTop) s->nread = 1000;
    if (s->nwritten == kTop) s->nwritten = 1000;
    if (s->rtime == kTopTime) s->rtime = 1000;
  }
  refreshAt(1000, {c.first, plain1});
  refreshAt(1011, {c.second, plain2});
  for (int32_t m = READ_BYTES_SEC; m <= AVG_DISK_SEC_XFER; ++m) {
    TraceCapture capture;
    const float got = get_disk_data(c.first.name.c_str(), m);
    if (c.spoiled & (1u << m)) {
      EXPECT_EQ(got, -1.0f) << m;
      const char* format = "a counter of disk %s is at its limit; returning -1";
      const std::string text =
          "a counter of disk " + c.first.name + " is at its limit; returning -1";
      const auto records = capture.records();
      EXPECT_NE(std::find(records.begin(), records.end(), rec(1, "get_disk_data", format, text)),
                records.end())
          << m;
    } else {
      EXPECT_EQ(got, get_disk_data("ref", m)) << m;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CounterAtLimit,
    ::testing::Values(
        LimitCase{"NothingAtTheLimit", {"d", 100, 200, 1, 2, 300, 1000},
                  {"d", 1200, 2400, 5, 6, 900, 2000}, 0},
        LimitCase{"BytesReadReachTheLimit", {"d", 100, 200, 1, 2, 300, 1000},
                  {"d", kTop, 2400, 5, 6, 900, 2000},
                  1u << READ_BYTES_SEC | 1u << TOTAL_BYTES_SEC | 1u << RACTIVE | 1u << WACTIVE |
                      1u << AVG_DISK_BYTES_XFER},
        LimitCase{"BytesWrittenLeaveTheLimit", {"d", 100, kTop, 1, 2, 300, 1000},
                  {"d", 1200, 2400, 5, 6, 900, 2000},
                  1u << WRITE_BYTES_SEC | 1u << TOTAL_BYTES_SEC | 1u << RACTIVE | 1u << WACTIVE |
                      1u << AVG_DISK_BYTES_XFER},
        LimitCase{"BusyTimeAtTheLimit", {"d", 100, 200, 1, 2, kTopTime, 1000},
                  {"d", 1200, 2400, 5, 6, kTopTime, 2000}, kTimeMetrics},
        LimitCase{"EverythingAtTheLimit", {"d", kTop, kTop, 1, 2, kTopTime, 1000},
                  {"d", kTop, kTop, 5, 6, kTopTime, 2000}, kBytesMetrics | kTimeMetrics}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qzr::disk::test
