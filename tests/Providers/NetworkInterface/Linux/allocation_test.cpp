// Out of memory in the network library: an enumeration that cannot allocate fails whole (no
// array, its level 0 record, the table as any failed enumeration leaves it), and a query whose
// string cannot be made answers its failure value with a record.
#include <gtest/gtest.h>

#include <jni.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "QZRNetworkInterface.h"
#include "allocation_failure.h"
#include "fake_jni.h"
#include "libQZRNetworkInterface.h"
#include "network_test_support.h"
#include "test_support.h"

namespace {

namespace net = qzr::network;
using namespace qzr::test::network;  // NOLINT(google-build-using-namespace)
using qzr::test::FakeJni;
using qzr::test::ProcRoot;
using qzr::test::Record;
using qzr::test::TempDir;
using qzr::test::TraceCapture;

// Twelve interfaces, more than a table holds without an index; "n\xFF" reaches Java converted,
// so its record needs a second name.
const std::vector<std::string> kNames = {"lo",   "eth0",  "eth1", "n\xFF", "tr0",  "ppp0",
                                         "sit0", "wlan0", "eth2", "eth3",  "eth4", "eth5"};
const std::string kConverted = "n\xEF\xBF\xBD";

std::string netDev() {
  std::string s =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs "
      "drop fifo colls carrier compressed\n";
  for (const auto& n : kNames) s += n + ": 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n";
  return s;
}

TEST(NetworkAllocation, EnumerationFailsWholeWhereverMemoryRunsOut) {
  TempDir dir;
  dir.write("proc/net/dev", netDev());
  ProcRoot root(dir.path());
  std::vector<std::string> want(kNames.rbegin(), kNames.rend());
  auto capture = std::make_unique<TraceCapture>();
  int rc = 0;
  const long points = qzr::test::sweepAllocations(
      [&] { rc = net::readInterfaces(); },
      [&](long n, bool failed) {
        const auto records = capture ? capture->records() : std::vector<Record>{};
        if (capture) capture->clear();
        const std::lock_guard<std::mutex> latest(net::tableLock());
        if (rc == 0) {
          EXPECT_EQ(namesOf(net::list), want) << n;
          // The converted name finds its record, with the index or without it.
          EXPECT_NE(net::search_iface(kConverted.c_str()), nullptr) << n;
          return;
        }
        EXPECT_TRUE(failed) << n;
        if (!capture) return;
        ASSERT_FALSE(records.empty()) << n;
        const Record& last = records.back();
        EXPECT_EQ(last.level, 0) << n;
        EXPECT_EQ(last.function, kEnum) << n;
        EXPECT_NE(last.text.find("Returning NULL object array."), std::string::npos) << n;
        // What a failed enumeration leaves: no table, or the records it made so far, each whole
        // and found by its name.
        for (const std::string& name : namesOf(net::list)) {
          EXPECT_NE(std::find(kNames.begin(), kNames.end(), name), kNames.end()) << n;
          EXPECT_NE(net::search_iface(name.c_str()), nullptr) << n;
        }
      });
  EXPECT_GT(points, 0);
  capture.reset();
  // The library's own allocations, without those of keeping the records.
  const long own = qzr::test::sweepAllocations([&] { rc = net::readInterfaces(); },
                                               [&](long n, bool) {
                                                 if (rc == 0) {
                                                   const std::lock_guard<std::mutex> latest(
                                                       net::tableLock());
                                                   EXPECT_EQ(namesOf(net::list), want) << n;
                                                 }
                                               });
  std::cout << "[ points   ] readInterfaces: " << own << " failure points (" << points
            << " with the records kept)\n";
  net::resetForTesting();
}

// The native method, the Java strings and array included: the whole array, or null with its level
// 0 record, every local reference released (an OutOfMemoryError pending where a JNI call or a
// string failed).
TEST(NetworkAllocation, GetNetworkInterfacesGivesTheWholeArrayOrNull) {
  TempDir dir;
  dir.write("proc/net/dev", netDev());
  ProcRoot root(dir.path());
  std::vector<std::string> want;
  for (auto i = kNames.rbegin(); i != kNames.rend(); ++i) {
    want.push_back(*i == "n\xFF" ? kConverted : *i);
  }
  long points[2];
  for (const bool keep : {true, false}) {  // with the records kept, then without
    auto jni = std::make_unique<FakeJni>();
    std::optional<TraceCapture> capture;
    if (keep) capture.emplace();
    jobjectArray array = nullptr;
    points[keep] = qzr::test::sweepAllocations(
        [&] { array = QZR_NET(getNetworkInterfaces)(jni->env(), nullptr); },
        [&](long n, bool failed) {
          const auto records = keep ? capture->records() : std::vector<Record>{};
          if (keep) capture->clear();
          if (array) {
            EXPECT_EQ(FakeJni::strings(array), want) << n;
            EXPECT_FALSE(jni->exceptionPending()) << n;
            EXPECT_EQ(jni->liveRefs(), 1) << n;  // the array
          } else {
            EXPECT_TRUE(failed) << n;
            EXPECT_EQ(jni->liveRefs(), 0) << n;
            if (keep) {
              ASSERT_FALSE(records.empty()) << n;
              EXPECT_EQ(records.back().level, 0) << n;
              EXPECT_EQ(records.back().function, kEnum) << n;
              EXPECT_NE(records.back().text.find("Returning NULL object array."),
                        std::string::npos)
                  << n;
            }
          }
          jni = std::make_unique<FakeJni>();
        });
  }
  std::cout << "[ points   ] getNetworkInterfaces: " << points[false] << " failure points ("
            << points[true] << " with the records kept)\n";
  net::resetForTesting();
}

// The nine queries over a whole table: their answer, or their failure value with a level 0
// record and an OutOfMemoryError pending.
TEST(NetworkAllocation, QueriesGiveTheirAnswerOrTheirFailureValue) {
  TempDir dir;
  dir.write("proc/net/dev", netDev());
  {
    ProcRoot root(dir.path());
    ASSERT_EQ(net::readInterfaces(), 0);
  }
  struct Query {
    const char* method;
    jstring (*text)(JNIEnv*, jobject, jstring);
    jlong (*counter)(JNIEnv*, jobject, jstring);
    const char* answer;
  };
  const Query queries[] = {
      {"getType", QZR_NET(getType), nullptr, "ETHERNET"},
      {"getStatus", QZR_NET(getStatus), nullptr, nullptr},
      {"getInPackets", nullptr, QZR_NET(getInPackets), "2"},
      {"getInBytes", nullptr, QZR_NET(getInBytes), "1"},
      {"getOutBytes", nullptr, QZR_NET(getOutBytes), "9"},
      {"getInPacketsErr", nullptr, QZR_NET(getInPacketsErr), "3"},
      {"getOutPackets", nullptr, QZR_NET(getOutPackets), "10"},
      {"getOutPacketsErr", nullptr, QZR_NET(getOutPacketsErr), "11"},
      {"getCollisions", nullptr, QZR_NET(getCollisions), "14"}};
  for (const Query& q : queries) {
    long points[2];
    for (const bool keep : {true, false}) {
      auto jni = std::make_unique<FakeJni>();
      jstring eth0 = jni->string("eth0");
      std::optional<TraceCapture> capture;
      if (keep) capture.emplace();
      jstring text = nullptr;
      jlong counter = 0;
      points[keep] = qzr::test::sweepAllocations(
          [&] {
            if (q.text) text = q.text(jni->env(), nullptr, eth0);
            else counter = q.counter(jni->env(), nullptr, eth0);
          },
          [&](long n, bool failed) {
            const std::string got = q.text ? FakeJni::text(text) : std::to_string(counter);
            const auto records = keep ? capture->records() : std::vector<Record>{};
            if (keep) capture->clear();
            if (got != "<null>" && got != "-1") {
              if (q.answer) {
                EXPECT_EQ(got, q.answer) << q.method << " " << n;
              }
            } else {
              EXPECT_TRUE(failed) << q.method << " " << n;
              EXPECT_TRUE(jni->exceptionPending()) << q.method << " " << n;
              if (keep) {
                ASSERT_FALSE(records.empty());
                EXPECT_EQ(records.back().level, 0) << q.method << " " << n;
              }
            }
            jni = std::make_unique<FakeJni>();
            eth0 = jni->string("eth0");
          });
    }
    std::cout << "[ points   ] " << q.method << ": " << points[false] << " failure points ("
              << points[true] << " with the records kept)\n";
  }
  net::resetForTesting();
}

// A text query whose string cannot be made, and a counter query whose name's characters cannot be
// had: the failure value, an exception pending, a level 0 record, nothing held.
TEST(NetworkAllocation, QueriesAnswerTheirFailureValueWhenAStringCannotBeMade) {
  TempDir dir;
  dir.write("proc/net/dev", netDev());
  {
    ProcRoot root(dir.path());
    ASSERT_EQ(net::readInterfaces(), 0);
  }
  struct Text {
    const char* method;
    jstring (*call)(JNIEnv*, jobject, jstring);
    const char* word;
  };
  for (const Text& t : {Text{"getType", QZR_NET(getType), "LOOPBACK"},
                        Text{"getStatus", QZR_NET(getStatus), nullptr}}) {
    FakeJni jni;
    jstring lo = jni.string("lo");
    jni.failCall("NewStringUTF", 1);
    TraceCapture capture;
    EXPECT_EQ(t.call(jni.env(), nullptr, lo), nullptr) << t.method;
    EXPECT_TRUE(jni.exceptionPending()) << t.method;
    EXPECT_EQ(jni.liveRefs(), 0) << t.method;
    const auto records = capture.records();
    ASSERT_FALSE(records.empty());
    const Record& last = records.back();
    EXPECT_EQ(last.level, 0) << t.method;
    EXPECT_EQ(last.function, kPrefix + t.method);
    EXPECT_EQ(last.format, std::string("Exit.  Could not make the string %s.  Returning NULL"));
    if (t.word) {
      EXPECT_EQ(last.text, std::string("Exit.  Could not make the string ") + t.word +
                               ".  Returning NULL");
    }
  }
  using Counter = jlong (*)(JNIEnv*, jobject, jstring);
  const std::pair<const char*, Counter> counters[] = {
      {"getInPackets", QZR_NET(getInPackets)},     {"getInBytes", QZR_NET(getInBytes)},
      {"getOutBytes", QZR_NET(getOutBytes)},       {"getInPacketsErr", QZR_NET(getInPacketsErr)},
      {"getOutPackets", QZR_NET(getOutPackets)},   {"getOutPacketsErr", QZR_NET(getOutPacketsErr)},
      {"getCollisions", QZR_NET(getCollisions)}};
  for (const auto& [method, call] : counters) {
    FakeJni jni;
    jstring lo = jni.string("lo");
    jni.failCall("GetStringUTFChars", 1);
    TraceCapture capture;
    EXPECT_EQ(call(jni.env(), nullptr, lo), -1) << method;
    EXPECT_TRUE(jni.exceptionPending()) << method;
    const std::string fn = kPrefix + method;
    EXPECT_EQ(capture.records(),
              (std::vector<Record>{
                  rec(2, fn, "Entry", "Entry"),
                  rec(0, fn, "Exit.  Could not get the characters of the interface name.",
                      "Exit.  Could not get the characters of the interface name.")}))
        << method;
  }
  net::resetForTesting();
}

}  // namespace
