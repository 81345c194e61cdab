// The disk library under several threads at once: refreshes, getters and listings in any mix
// while the chain and the clock move on between walks. Every answer must be one a serial caller
// could have had from a table some walk left, and refreshes asked for at the same moment walk once.
#include <array>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "disk_test_support.h"
#include "fake_jni.h"

namespace qzr::disk::test {
namespace {

using qzr::test::FakeJni;

const char* const kWalk = "fetch_kstat_disk_info";
const char* const kWalkEntry = "Entry -- fixed to report all types of disks (SCSCI, IDE, FD...)";

// A wall clock the test moves while other threads read it.
struct SharedClock {
  static inline std::atomic<long> now{1000};
  static int read(struct timeval* tv) {
    tv->tv_sec = now.load();
    tv->tv_usec = 0;
    return 0;
  }
};

using Getter = jfloat(JNICALL*)(JNIEnv*, jobject, jstring);
const std::array<Getter, 11> kGetters = {
    Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskReadBytesSec,
    Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskWriteBytesSec,
    Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskTotalBytesSec,
    Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getNumDiskReadsSec,
    Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getNumDiskWritesSec,
    Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getNumDiskXfersSec,
    Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPercentDiskTime,
    Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPercentDiskReadTime,
    Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPercentDiskWriteTime,
    Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getAvgDiskBytesXfer,
    Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getAvgDiskSecXfer,
};  // in the order of the metric identifiers

// The names the callers ask about: eight disks and one that never exists.
const std::vector<std::string> kAsked = {"sd0", "sd1", "sd2", "sd3", "sd4",
                                         "sd5", "sd6", "sd7", "nosuch"};

constexpr int kWalks = 30;

// The second of walk g (from 1); the periods differ, so the rates of two walks differ too.
long secondOf(int g) {
  long t = 1000;
  for (int i = 1; i < g; ++i) t += 11 + i % 5;
  return t;
}

// The chain of walk g. Every counter grows by an amount of its own each walk. sd6 is missing at
// odd walks, so sd7 changes slots; every third walk a second sd1 follows, which must never answer;
// forty more disks make each walk take a while.
std::vector<Stat> chainOf(int g) {
  std::vector<Stat> chain;
  auto disk = [g](const std::string& name, uint64_t k) {
    const uint64_t sum = k * g * (g + 1) / 2;  // the growths of walks 1 to g
    return Stat{name,
                512 * sum,
                1024 * sum + 7 * static_cast<uint64_t>(g),
                static_cast<uint32_t>(sum),
                static_cast<uint32_t>(3 * sum),
                static_cast<int64_t>(1000000 * sum),
                static_cast<int64_t>(1000000000) * secondOf(g)};
  };
  for (int j = 0; j < 8; ++j) {
    if (j == 6 && g % 2 == 1) continue;
    chain.push_back(disk("sd" + std::to_string(j), j + 1));
  }
  if (g % 3 == 0) chain.push_back(disk("sd1", 1000));
  for (int p = 0; p < 40; ++p) chain.push_back(disk("pad" + std::to_string(p), 1));
  return chain;
}

// What a serial caller sees once walk g is done: the list and every metric of every asked name.
struct Table {
  std::vector<std::string> names;
  std::map<std::string, std::array<float, 11>> values;
};

class DiskThreads : public DiskTest {
 protected:
  void SetUp() override {
    DiskTest::SetUp();
    setClockForTesting(&SharedClock::read);
  }

  // Walk g as the one caller makes it, after the walk before.
  static void walk(int g) {
    setChain(chainOf(g));
    SharedClock::now = secondOf(g);
    fetch_kstat_ifnecessary();
  }

  // The tables of walks 1 to kWalks, made by one caller; index 0 is unused.
  static std::vector<Table> serialTables() {
    std::vector<Table> tables(kWalks + 1);
    for (int g = 1; g <= kWalks; ++g) {
      walk(g);
      Table& t = tables[g];
      for (int i = 0; i < n_disks; ++i) t.names.push_back(disk_io_info[i]->disk);
      for (const std::string& name : kAsked) {
        for (int m = 0; m < 11; ++m) t.values[name][m] = get_disk_data(name.c_str(), m);
      }
    }
    resetForTesting();
    setClockForTesting(&SharedClock::read);
    return tables;
  }
};

// How far the walks have come: `done` walks surely happened, no more than `begun` can have.
struct Progress {
  std::atomic<int> done{0}, begun{0};
  std::atomic<bool> over{false};
};

// Whether some table from walk `lo` to walk `hi` gives this answer.
bool seen(const std::vector<Table>& tables, int lo, int hi, const std::string& name, int metric,
          float got) {
  for (int g = lo; g <= hi && g <= kWalks; ++g) {
    if (tables[g].values.at(name)[metric] == got) return true;
  }
  return false;
}
bool seen(const std::vector<Table>& tables, int lo, int hi, const std::vector<std::string>& got) {
  for (int g = lo; g <= hi && g <= kWalks; ++g) {
    if (tables[g].names == got) return true;
  }
  return false;
}

enum Kind { kCore, kGetter, kListing };  // get_disk_data, a Java getter, getPhysicalDisks

// One caller thread: from the moment each walk is due, calls of its kind, each checked against
// the tables of the walks that could have been current during the call.
void caller(Kind kind, const std::vector<Table>& tables, Progress& progress,
            std::vector<std::string>& wrong) {
  FakeJni jni;
  std::vector<jstring> asked;
  for (const std::string& name : kAsked) asked.push_back(jni.string(name));
  int last = 0;
  unsigned k = kind;
  for (;;) {
    int now;
    while ((now = progress.begun.load()) == last && !progress.over.load()) {
      std::this_thread::yield();
    }
    if (now == last) break;
    last = now;
    // Calls all the while the walk goes on, and a few after it.
    for (int call = 0; call < 12 || progress.done.load() < now; ++call, k += 7) {
      const std::size_t n = k % kAsked.size();
      const int metric = static_cast<int>(k / kAsked.size() % 11);
      const int lo = progress.done.load();
      std::string what;
      if (kind == kCore) {
        const float got = get_disk_data(kAsked[n].c_str(), metric);
        if (!seen(tables, lo, progress.begun.load(), kAsked[n], metric, got)) {
          what = "get_disk_data " + kAsked[n] + " " + std::to_string(metric) + " gave " +
                 std::to_string(got);
        }
      } else if (kind == kGetter) {
        const float got = kGetters[metric](jni.env(), nullptr, asked[n]);
        if (!seen(tables, lo, progress.begun.load(), kAsked[n], metric, got)) {
          what = "getter " + kAsked[n] + " " + std::to_string(metric) + " gave " +
                 std::to_string(got);
        }
      } else {
        jobjectArray disks = Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPhysicalDisks(
            jni.env(), nullptr);
        if (!disks || !seen(tables, lo, progress.begun.load(), FakeJni::strings(disks))) {
          what = "getPhysicalDisks gave a list no walk left";
        }
        if (disks) jni.env()->DeleteLocalRef(disks);
      }
      if (!what.empty()) {
        wrong.push_back(what + " (walks " + std::to_string(lo) + " to " +
                        std::to_string(progress.begun.load()) + ")");
      }
    }
  }
  if (!jni.misuse().empty() || jni.liveRefs() != 0) wrong.push_back("JNI misused or refs left");
}

std::size_t walksIn(const std::vector<Record>& recs) {
  std::size_t n = 0;
  for (const Record& r : recs) n += r.function == kWalk && r.format == kWalkEntry;
  return n;
}

// Three kinds of caller run throughout; at each walk four more threads ask for a refresh at the
// same moment (the plain refresh, the Java one and the listing). Each walk happens exactly once,
// and no answer mixes two tables or comes from a table no walk left.
TEST_F(DiskThreads, EveryAnswerIsOneASerialCallerCouldHaveHad) {
  const std::vector<Table> tables = serialTables();
  ASSERT_NE(tables[1].names, tables[2].names);  // the list changes as the walks go on

  TraceCapture capture;
  Progress progress;
  progress.begun = 1;
  walk(1);
  progress.done = 1;
  const Kind kinds[] = {kCore, kGetter, kListing};
  constexpr int kCallers = 3;
  std::vector<std::vector<std::string>> wrong(kCallers + 4);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back(caller, kinds[i], std::cref(tables), std::ref(progress),
                         std::ref(wrong[i]));
  }
  for (int g = 2; g <= kWalks; ++g) {
    progress.begun = g;
    setChain(chainOf(g));
    std::atomic<bool> go{false};
    std::vector<std::thread> refreshers;
    for (int r = 0; r < 4; ++r) {
      refreshers.emplace_back([&, r] {
        while (!go.load()) std::this_thread::yield();
        if (r == 0) {
          fetch_kstat_ifnecessary();
        } else if (r == 1) {
          Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_fetchDiskInfo(nullptr, nullptr);
        } else {
          FakeJni jni;
          jobjectArray disks = Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPhysicalDisks(
              jni.env(), nullptr);
          // Asked after the clock moved on, so the list is this walk's.
          if (!disks || FakeJni::strings(disks) != tables[g].names) {
            wrong[kCallers + r].push_back("walk " + std::to_string(g) + ": a refresh listed " +
                                          "another walk's disks");
          }
        }
      });
    }
    SharedClock::now = secondOf(g);
    go = true;
    for (std::thread& t : refreshers) t.join();
    progress.done = g;
  }
  progress.over = true;
  for (std::thread& t : callers) t.join();

  for (const auto& w : wrong) {
    EXPECT_TRUE(w.empty()) << w.front() << " (and " << w.size() - 1 << " more)";
  }
  EXPECT_EQ(walksIn(capture.records()), static_cast<std::size_t>(kWalks));
  EXPECT_EQ(lastfetched, secondOf(kWalks));
}

// Refreshes asked for by several threads at the same moment, once the ten seconds are over: one
// of them walks, the others find the walk done and say so.
TEST_F(DiskThreads, SimultaneousRefreshesWalkOnce) {
  constexpr int kThreads = 4;
  for (int round = 0; round < 20; ++round) {
    const long at = 1000 + 11 * round;
    setChain({{"sd0", 512u * round}, {"sd1", 1024u * round}});
    TraceCapture capture;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        ++ready;
        while (!go.load()) std::this_thread::yield();
        fetch_kstat_ifnecessary();
      });
    }
    while (ready.load() < kThreads) std::this_thread::yield();
    SharedClock::now = at;
    go = true;
    for (std::thread& t : threads) t.join();
    const auto recs = capture.records();
    std::size_t noNeed = 0;
    for (const Record& r : recs) {
      noNeed += r.format == "no need to perform kstat at this time %lu \n";
    }
    ASSERT_EQ(walksIn(recs), 1u) << "round " << round;
    EXPECT_EQ(noNeed, static_cast<std::size_t>(kThreads - 1)) << "round " << round;
    EXPECT_EQ(lastfetched, at);
    EXPECT_EQ(interval_between_last_fetches, round == 0 ? 1 : 11);
  }
  EXPECT_FLOAT_EQ(get_disk_data("sd1", READ_BYTES_SEC), 1024.0f / 11);
}

}  // namespace
}  // namespace qzr::disk::test
