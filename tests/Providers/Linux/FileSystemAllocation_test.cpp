// The file-system library when memory runs out: every allocation of the listing and of the six
// capacity methods made to fail in turn, through the stand-in JNIEnv. Each run gives the full
// answer or the failure value with its level 0 record, and leaves nothing behind. The counts
// include the trace's own allocations (a record it cannot keep is dropped, the answer stays).
#include <gtest/gtest.h>

#include <jni.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "QZRFileSystem.h"
#include "allocation_failure.h"
#include "fake_jni.h"
#include "libQZRFileSystem.h"
#include "test_support.h"

namespace {

using qzr::test::FakeJni;
using qzr::test::hasLevelZero;
using qzr::test::fixture;
using qzr::test::ProcRoot;
using qzr::test::Record;
using qzr::test::TraceCapture;
using Elements = std::vector<std::optional<std::string>>;

TEST(FileSystemAllocation, GetMountPointsAnswersAllOrNull) {
  ProcRoot root(fixture("fs-three"));
  std::optional<FakeJni> jni;
  TraceCapture capture;
  jobjectArray result = nullptr;
  const long points = qzr::test::sweepAllocations(
      [&] {
        jni.emplace();
        result =
            Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getMountPoints(jni->env(), nullptr);
      },
      [&](long n, bool failed) {
        const std::vector<Record> records = capture.records();
        capture.clear();
        EXPECT_EQ(qzr::filesystem::mountListHead(), nullptr) << n;
        EXPECT_TRUE(jni->misuse().empty()) << n;
        if (result) {
          EXPECT_EQ(FakeJni::elements(result), (Elements{"/home", "/boot", "/"})) << n;
          EXPECT_EQ(jni->liveRefs(), 1) << n;
          EXPECT_FALSE(jni->exceptionPending()) << n;
          EXPECT_FALSE(hasLevelZero(records)) << n;
          return;
        }
        EXPECT_TRUE(failed) << n;
        EXPECT_TRUE(hasLevelZero(records)) << n;
        EXPECT_EQ(jni->liveRefs(), 0) << n;
        // A JVM allocation that failed leaves its OutOfMemoryError; a native one only the record.
        if (jni->exceptionPending()) {
          EXPECT_EQ(jni->pendingException(), "java/lang/OutOfMemoryError") << n;
        }
      });
  EXPECT_GT(points, 0);
  std::cout << "[ points   ] getMountPoints over three kept mounts: " << points
            << " failure points\n";
}

using Capacity = jdouble(JNICALL*)(JNIEnv*, jobject, jbyteArray);

TEST(FileSystemAllocation, CapacityMethodsAnswerTheFigureOrMinusOne) {
  const std::pair<const char*, Capacity> methods[] = {
      {"getTotalKBytes", Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalKBytes},
      {"getUsedKBytes", Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedKBytes},
      {"getAvailKBytes", Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getAvailKBytes},
      {"getTotalInodeNumber",
       Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalInodeNumber},
      {"getUsedInodeNumber", Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedInodeNumber},
      {"getAvailInodeNumber",
       Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getAvailInodeNumber},
  };
  for (const auto& m : methods) {
    const char* const name = m.first;  // plain variables: lambdas may capture them
    const Capacity method = m.second;
    SCOPED_TRACE(name);
    FakeJni jni;
    jbyteArray path = jni.bytes("/proc");  // a file system whose figures are all 0
    TraceCapture capture;
    double answer = 0;
    const long points = qzr::test::sweepAllocations(
        [&] { answer = method(jni.env(), nullptr, path); },
        [&](long n, bool failed) {
          const std::vector<Record> records = capture.records();
          capture.clear();
          // A failure the trace absorbs (a record it could not keep) leaves the full answer.
          if (answer == 0.0) {
            EXPECT_FALSE(hasLevelZero(records)) << n;
            return;
          }
          EXPECT_TRUE(failed) << n;
          EXPECT_EQ(answer, -1.0) << n;
          EXPECT_TRUE(hasLevelZero(records)) << n;
        });
    EXPECT_GT(points, 0);
    std::cout << "[ points   ] " << name << ": " << points << " failure points\n";
  }
}

}  // namespace
