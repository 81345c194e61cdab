// The Java face of the disk library through a stand-in JNIEnv: the names getPhysicalDisks hands
// out, the metric each getter answers, and the records each method writes under its own name.
#include <cstdio>
#include <string>
#include <vector>

#include "disk_test_support.h"
#include "fake_jni.h"

namespace qzr::disk::test {
namespace {

using qzr::test::FakeJni;

const std::string kPrefix = "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_";
const std::string kGetPhysicalDisks = kPrefix + "getPhysicalDisks";

// Formats with "%f", as the getters' exit records do, so an expected text can be built from the
// returned value: 100.0 gives "100.000000".
std::string fixed(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", v);
  return text;
}

// Keeps only one function's records, in order, dropping those of the refresh that getPhysicalDisks
// sets off, so the expected list holds one method's records alone.
std::vector<Record> recordsOf(const std::vector<Record>& recs, const std::string& function) {
  std::vector<Record> out;
  for (const Record& r : recs) {
    if (r.function == function) out.push_back(r);
  }
  return out;
}

TEST_F(DiskTest, GetPhysicalDisksListsTheDisksOfTheWalk) {
  // A partition is not a disk, so the walk skips it and only sd0 and sd1 reach the array.
  Stat part{"sd0,a"};
  part.cls = "partition";
  setChain({{"sd0"}, part, {"sd1"}});
  FakeJni jni;
  TraceCapture capture;
  jobjectArray disks =
      Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPhysicalDisks(jni.env(), nullptr);
  ASSERT_NE(disks, nullptr);
  EXPECT_EQ(FakeJni::strings(disks), (std::vector<std::string>{"sd0", "sd1"}));
  const char* f = kGetPhysicalDisks.c_str();
  std::vector<Record> want = {
      rec(2, f, "Entry"),
      rec(3, f, "Number of physical physical disks found : %d",
          "Number of physical physical disks found : 2"),
      rec(3, f, "getPhysicalDisks: item: %d, %s", "getPhysicalDisks: item: 0, sd0"),
      rec(3, f, "getPhysicalDisks: item: %d, %s", "getPhysicalDisks: item: 1, sd1"),
      rec(2, f, "Exit.  Returning object array containing %d elements.",
          "Exit.  Returning object array containing 2 elements."),
  };
  const auto recs = capture.records();
  EXPECT_EQ(recordsOf(recs, f), want);
  // The array's class is that of the first name: no class is looked up by name.
  for (const std::string& call : jni.calls()) EXPECT_NE(call.rfind("FindClass", 0), 0u) << call;
  // The Entry record comes before any refresh record: the refresh runs inside the call, after its
  // entry.
  EXPECT_EQ(recs.front(), want.front());
  EXPECT_EQ(recs[1].function, "fetch_kstat_ifnecessary");
  // Each name's local reference has been released once it was stored; only the returned array
  // stays live.
  EXPECT_EQ(jni.liveRefs(), 1);  // the array alone
}

// No chain is set in this test, so the walk finds no disks.
TEST_F(DiskTest, GetPhysicalDisksWithoutDisksGivesAnEmptyArray) {
  FakeJni jni;
  TraceCapture capture;
  jobjectArray disks =
      Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPhysicalDisks(jni.env(), nullptr);
  ASSERT_NE(disks, nullptr);
  EXPECT_TRUE(FakeJni::strings(disks).empty());
  // With no name to take it from, the array's class is looked up.
  EXPECT_EQ(jni.calls().front(), "FindClass java/lang/String");
  EXPECT_EQ(jni.liveRefs(), 1);
  const char* f = kGetPhysicalDisks.c_str();
  std::vector<Record> want = {
      rec(2, f, "Entry"),
      rec(3, f, "Number of physical physical disks found : %d",
          "Number of physical physical disks found : 0"),
      rec(2, f, "Exit.  Returning object array containing %d elements.",
          "Exit.  Returning object array containing 0 elements."),
  };
  EXPECT_EQ(recordsOf(capture.records(), f), want);
}

// A name that cannot be made ends the list: null, and no reference is left behind. The first
// (which gives the array its class) is made before the array, the second after it.
TEST_F(DiskTest, GetPhysicalDisksGivesNullWhenANameCannotBeMade) {
  setChain({{"sd0"}, {"sd1"}});
  // With nth 2 the array already exists when the second name fails, so the zero count of live
  // references shows both the array and the first name were released.
  for (int nth : {1, 2}) {
    FakeJni jni;
    jni.failCall("NewStringUTF", nth);
    EXPECT_EQ(
        Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPhysicalDisks(jni.env(), nullptr),
        nullptr)
        << nth;
    EXPECT_EQ(jni.liveRefs(), 0) << nth;
    EXPECT_TRUE(jni.exceptionPending()) << nth;
  }
}

using Getter = jfloat(JNICALL*)(JNIEnv*, jobject, jstring);

// method names both the test case and the function the records are written under; want is the
// value the getter must return for the period built in the test.
struct GetterCase {
  const char* method;
  Getter getter;
  float want;
};

class Getters : public DiskTest, public ::testing::WithParamInterface<GetterCase> {};

// Over one period of 11 seconds sd0 read 1100 bytes in 33 operations and wrote 2200 in 44, busy
// 250 ms of each second: every metric differs, so a getter that asks for another shows.
TEST_P(Getters, AnswerTheirMetricUnderTheirOwnName) {
  const GetterCase& c = GetParam();
  // The first walk at second 1000 gives only a baseline; the second, 11 seconds later, gives the
  // period the rates divide by: 1100 / 11 = 100 bytes read per second.
  refreshAt(1000, {{"sd0"}});
  refreshAt(1011, {{"sd0", 1100, 2200, 33, 44, 2750000000, 11000000000}});
  FakeJni jni;
  TraceCapture capture;
  const float got = c.getter(jni.env(), nullptr, jni.string("sd0"));
  EXPECT_FLOAT_EQ(got, c.want);
  const std::string f = kPrefix + c.method;
  auto recs = capture.records();
  ASSERT_GE(recs.size(), 3u);
  EXPECT_EQ(recs.front(), rec(2, f.c_str(), "Entry"));
  // Only getNumDiskXfersSec writes a record of its own between its entry and get_disk_data's, so
  // for it the check of get_disk_data records starts one later.
  std::size_t first = 1;
  if (c.getter == Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getNumDiskXfersSec) {
    EXPECT_EQ(recs[1], rec(2, f.c_str(), "getNumDiskXfers for %s ", "getNumDiskXfers for sd0 "));
    first = 2;
  }
  // The last record is left out of the loop; every record between entry and exit must be
  // get_disk_data's, so the getter writes nothing else in between.
  for (std::size_t i = first; i + 1 < recs.size(); ++i) {
    EXPECT_EQ(recs[i].function, "get_disk_data") << recs[i];
  }
  EXPECT_EQ(recs.back(), rec(2, f.c_str(), "Exit.  Returning: %f",
                             "Exit.  Returning: " + fixed(static_cast<double>(got))));
}

// The method name is both stringified and pasted onto the export prefix, so a case's name and the
// function it calls cannot disagree.
#define QZR_GETTER(method, want) \
  GetterCase { #method, Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_##method, want }

INSTANTIATE_TEST_SUITE_P(
    Methods, Getters,
    ::testing::Values(QZR_GETTER(getDiskReadBytesSec, 100.0f),
                      QZR_GETTER(getDiskWriteBytesSec, 200.0f),
                      QZR_GETTER(getDiskTotalBytesSec, 300.0f),
                      QZR_GETTER(getNumDiskReadsSec, 3.0f), QZR_GETTER(getNumDiskWritesSec, 4.0f),
                      QZR_GETTER(getNumDiskXfersSec, 7.0f), QZR_GETTER(getPercentDiskTime, 25.0f),
                      QZR_GETTER(getPercentDiskReadTime, 25.0f / 3),
                      QZR_GETTER(getPercentDiskWriteTime, 50.0f / 3),
                      QZR_GETTER(getAvgDiskBytesXfer, 3300.0f / 77),
                      QZR_GETTER(getAvgDiskSecXfer, 2.75e9f / 77e9f)),
    [](const auto& i) { return std::string(i.param.method); });

#undef QZR_GETTER

// No refresh has happened, so the interval is still 1 and get_disk_data has no period to compute
// rates from.
TEST_F(DiskTest, AGetterBeforeAnyWalkAnswersMinusOne) {
  FakeJni jni;
  TraceCapture capture;
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskReadBytesSec(
                jni.env(), nullptr, jni.string("sd0")),
            -1.0f);
  const std::string f = kPrefix + "getDiskReadBytesSec";
  std::vector<Record> want = {
      rec(2, f.c_str(), "Entry"),
      rec(3, "get_disk_data", "Entry to fetch data for %s, %d", "Entry to fetch data for sd0, 0"),
      rec(3, "get_disk_data", "interval between fetches = %d ", "interval between fetches = 1 "),
      rec(2, "get_disk_data", "Exit nothing to calculate.. 1st time metrics.. returning -1"),
      rec(2, f.c_str(), "Exit.  Returning: %f", "Exit.  Returning: -1.000000"),
  };
  // The whole list must match, so the getter sets off no walk: no refresh record appears.
  EXPECT_EQ(capture.records(), want);
}

// Two walks are made first, so the 0 comes from the missing name and not from a lack of rates.
TEST_F(DiskTest, AGetterWithoutANameAnswersZero) {
  refreshAt(1000, {{"sd0"}});
  refreshAt(1011, {{"sd0", 1100}});
  FakeJni jni;
  TraceCapture capture;
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPercentDiskTime(jni.env(),
                                                                                  nullptr, nullptr),
            0.0f);
  const std::string f = kPrefix + "getPercentDiskTime";
  std::vector<Record> want = {
      rec(2, f.c_str(), "Entry"),
      rec(1, f.c_str(), "No disk name given; returning 0"),
      rec(2, f.c_str(), "Exit.  Returning: %f", "Exit.  Returning: 0.000000"),
  };
  // get_disk_data writes nothing here: a null name is answered before any lookup.
  EXPECT_EQ(capture.records(), want);
}

}  // namespace
}  // namespace qzr::disk::test
