// Several threads at once: enumerations and the nine queries mixed, while /proc/net/dev changes
// under them. Every answer must be one that a caller on one thread could have had: from one whole
// table, never an older table than one the thread already saw, and never from a released one
// (which the sanitizer builds catch).
#include <gtest/gtest.h>

#include <jni.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QZRNetworkInterface.h"
#include "fake_jni.h"
#include "libQZRNetworkInterface.h"
#include "network_test_support.h"
#include "test_support.h"

namespace {

namespace net = qzr::network;
using namespace qzr::test::network;  // NOLINT(google-build-using-namespace)
using qzr::test::FakeJni;
using qzr::test::ProcRoot;
using qzr::test::TempDir;

// Every generation of the file lists these lines, then "gen<g>", found in that generation only.
// Column c of line i in generation g holds g * kGen + i * 100 + c, so any counter tells the
// generation, the line and the column it was read from. "dup" twice: the later line answers.
// "x\xFF" reaches Java as "x" U+FFFD and is found under that name. Enough lines for the table to
// be indexed.
const std::vector<std::string> kLines = {"lo", "eth0", "eth0:1", "x\xFF", "dup", "dup",
                                         "v0", "v1",   "v2",     "v3"};
const std::string kJavaX = "x\xEF\xBF\xBD";
constexpr long long kGen = 1000000;

std::string generation(long long g) {
  std::string s =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
      "drop fifo colls carrier compressed\n";
  std::vector<std::string> lines = kLines;
  lines.push_back("gen" + std::to_string(g));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    s += "  " + lines[i] + ":";
    for (int c = 0; c < 16; ++c) s += " " + std::to_string(g * kGen + long(i) * 100 + c);
    s += "\n";
  }
  return s;
}

// The array an enumeration of generation g gives: the file's lines, last first, as Java has them.
std::vector<std::string> namesOf(long long g) {
  std::vector<std::string> names = {"gen" + std::to_string(g)};
  for (auto l = kLines.rbegin(); l != kLines.rend(); ++l)
    names.push_back(*l == "x\xFF" ? kJavaX : *l);
  return names;
}

// The line a name is found on: the last that bears it, the "gen" line after all others.
long long lineOf(const std::string& name) {
  if (name.rfind("gen", 0) == 0) return long(kLines.size());
  for (std::size_t i = kLines.size(); i-- > 0;)
    if (kLines[i] == name || (kLines[i] == "x\xFF" && name == kJavaX)) return long(i);
  return -100;
}

const char* typeOf(const std::string& name) {
  if (name == "lo") return "LOOPBACK";
  if (name.rfind("eth", 0) == 0) return "ETHERNET";
  return "UNSUPPORTED";
}

// The counter queries and the file column each one answers from (the layout with byte columns).
struct Counter {
  jlong (*call)(JNIEnv*, jobject, jstring);
  int column;
  long long net::ifaceStruct::*field;
};
const Counter kCounters[] = {
    {QZR_NET(getInBytes), 0, &net::ifaceStruct::inBytes},
    {QZR_NET(getInPackets), 1, &net::ifaceStruct::inPackets},
    {QZR_NET(getInPacketsErr), 2, &net::ifaceStruct::inPacketsErr},
    {QZR_NET(getOutBytes), 8, &net::ifaceStruct::outBytes},
    {QZR_NET(getOutPackets), 9, &net::ifaceStruct::outPackets},
    {QZR_NET(getOutPacketsErr), 10, &net::ifaceStruct::outPacketsErr},
    {QZR_NET(getCollisions), 13, &net::ifaceStruct::collisions},
};

// One worker's view: the names of its latest enumeration and the newest generation it has seen,
// which no later answer may go below. Problems are kept (the first few) for the main thread.
class Worker {
 public:
  explicit Worker(unsigned seed) : rng_(seed) {}

  void run(std::chrono::steady_clock::time_point end) {
    auto jni = std::make_unique<FakeJni>();
    for (long n = 0; std::chrono::steady_clock::now() < end; ++n) {
      if (n % 512 == 511) jni = renew(std::move(jni));
      const unsigned pick = rng_() % 16;
      if (names_.empty() || pick == 0) {
        enumerate(*jni);
      } else if (pick < 4) {
        readWholeRecord();
      } else {
        query(*jni);
      }
    }
    renew(std::move(jni));
  }

  long operations() const { return operations_; }
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  void problem(const std::string& what) {
    if (problems_.size() < 10) problems_.push_back(what);
  }

  // A counter read from the file: its generation, which must not go below what was seen, and its
  // line and column, which must be the asked name's and field's.
  void checkCounter(const std::string& name, int column, long long value) {
    const long long g = value / kGen, rest = value % kGen;
    if (rest / 100 != lineOf(name) || rest % 100 != column || g < seen_) {
      problem(name + ": column " + std::to_string(column) + " answered " + std::to_string(value) +
              " with generation " + std::to_string(seen_) + " seen");
    }
    if (g > seen_) seen_ = g;
  }

  void enumerate(FakeJni& jni) {
    ++operations_;
    jobjectArray array = QZR_NET(getNetworkInterfaces)(jni.env(), nullptr);
    if (!array) return problem("an enumeration failed");
    std::vector<std::string> names = FakeJni::strings(array);
    jni.env()->DeleteLocalRef(array);
    const bool named = !names.empty() && names[0].rfind("gen", 0) == 0;
    const long long g = named ? std::atoll(names[0].c_str() + 3) : -1;
    if (names != namesOf(g) || g < seen_) return problem("enumeration of generation " +
                                                          std::to_string(g) + " out of order");
    seen_ = g;
    names_ = std::move(names);
  }

  // The core's view: one record of the latest table, all its counters from one line of one
  // generation, and still the same after a pause in which other threads may replace the table.
  void readWholeRecord() {
    ++operations_;
    const std::string& name = names_[rng_() % names_.size()];
    const std::lock_guard<std::mutex> hold(net::tableLock());
    if (!net::list) return problem("no table");
    const net::ifaceStruct* r = net::search_iface(name.c_str());
    if (!r) {
      // Only the name of an older generation can be missing, and only from a newer table.
      if (lineOf(name) != long(kLines.size())) return problem(name + " missing");
      seen_ = std::max(seen_, std::atoll(name.c_str() + 3) + 1);
      const auto* head = static_cast<const net::ifaceStruct*>(net::list->head->data);
      checkCounter(head->name, 0, head->inBytes);
      return;
    }
    const long long g = r->inBytes / kGen;
    for (const Counter& c : kCounters) {
      if (r->*c.field / kGen != g) problem(name + ": one record, two generations");
      checkCounter(name, c.column, r->*c.field);
    }
    std::this_thread::yield();
    if (r->inBytes / kGen != g || std::string(r->ifaceType) != typeOf(name))
      problem(name + ": the held record changed");
  }

  // One of the nine native methods on a name of the latest enumeration.
  void query(FakeJni& jni) {
    ++operations_;
    const std::string& name = names_[rng_() % names_.size()];
    const bool older = lineOf(name) == long(kLines.size());  // may be gone from a newer table
    jstring s = jni.string(name);
    const unsigned which = rng_() % 9;
    if (which < 7) {
      const Counter& c = kCounters[which];
      const jlong value = c.call(jni.env(), nullptr, s);
      if (value == -1 && older) {
        seen_ = std::max(seen_, std::atoll(name.c_str() + 3) + 1);  // a newer table answered
      } else {
        checkCounter(name, c.column, value);
      }
      return;
    }
    jstring text = which == 7 ? QZR_NET(getType)(jni.env(), nullptr, s)
                              : QZR_NET(getStatus)(jni.env(), nullptr, s);
    const std::string got = FakeJni::text(text);
    if (text) jni.env()->DeleteLocalRef(text);
    if (got == "<null>") {
      if (!older) problem(name + ": no text");
      return;
    }
    if (which == 7 ? got != typeOf(name)
                   : got != "UP_RUNNING" && got != "UP_NOTRUNNING" && got != "DOWN")
      problem(name + ": text " + got);
  }

  // A fresh stand-in JVM, once the last has been checked: it keeps every object it made.
  std::unique_ptr<FakeJni> renew(std::unique_ptr<FakeJni> jni) {
    if (!jni->misuse().empty()) problem("JNI misuse: " + jni->misuse().front());
    if (jni->heldChars() != 0) problem("string characters not released");
    if (jni->liveRefs() != 0) problem("local references left");
    return std::make_unique<FakeJni>();
  }

  std::mt19937 rng_;
  std::vector<std::string> names_;
  long long seen_ = -1;
  long operations_ = 0;
  std::vector<std::string> problems_;
};

TEST(Concurrent, EnumerationsAndQueriesOnFourThreads) {
  TempDir dir;
  const std::string file = dir.write("proc/net/dev", generation(0));
  ProcRoot root(dir.path());
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);

  // The file changes about every 200 microseconds, each version whole (written aside, then
  // renamed over the old one), so each enumeration reads one generation.
  std::atomic<long> generations{0};  // long: a 64-bit atomic needs libatomic on 32-bit targets
  std::thread writer([&] {
    for (long g = 1; std::chrono::steady_clock::now() < end; ++g) {
      dir.write("proc/net/dev.next", generation(g));
      if (std::rename((file + ".next").c_str(), file.c_str()) != 0) return;
      generations = g;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::vector<Worker> workers;
  for (unsigned i = 0; i < 4; ++i) workers.emplace_back(i + 1);
  std::vector<std::thread> threads;
  for (Worker& w : workers) threads.emplace_back([&w, end] { w.run(end); });
  for (std::thread& t : threads) t.join();
  writer.join();

  EXPECT_GT(generations.load(), 10);
  for (const Worker& w : workers) {
    EXPECT_GT(w.operations(), 100);
    EXPECT_EQ(w.problems(), std::vector<std::string>{});
  }
  // Afterwards one caller sees the file's last generation, whole.
  FakeJni jni;
  jobjectArray last = QZR_NET(getNetworkInterfaces)(jni.env(), nullptr);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(FakeJni::strings(last), namesOf(generations.load()));
}

}  // namespace
