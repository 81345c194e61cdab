// The capacity side: getFsStatus and the six methods against real paths (through a stand-in
// JNIEnv), their exact records, and the figures worked out of a statvfs record.
#include <gtest/gtest.h>

#include <jni.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <string>
#include <vector>

#include "QZRFileSystem.h"
#include "fake_jni.h"
#include "libQZRFileSystem.h"
#include "test_support.h"

namespace {

using qzr::filesystem::getFsStatus;
using qzr::filesystem::kCapacitySite;
using qzr::test::FakeJni;
using qzr::test::Record;
using qzr::test::TempDir;
using qzr::test::TraceCapture;

// Each capacity method's records carry its JNI export name, this prefix plus the method name, e.g.
// the prefix followed by "getTotalKBytes".
const std::string kPrefix = "Java_com_halvex_zelmox_ep_providers_QZRFileSystem_";

// Builds a record of the capacity site, taking the component and source path from kCapacitySite so
// these expectations follow that constant.
Record rec(int level, const std::string& function, const std::string& format,
           const std::string& text) {
  return Record{level, kCapacitySite.component, kCapacitySite.sourcePath, function, "none", format,
                text};
}
// For formats without conversions, such as "Entry", the logged text equals the format, so one
// string fills both.
Record rec(int level, const std::string& function, const std::string& text) {
  return rec(level, function, text, text);
}

// The three records of a getFsStatus call that succeeds on path; each capacity method's success
// run shows them as its records 1 to 3.
std::vector<Record> statusRecords(const std::string& path) {
  return {rec(2, "getFsStatus", "Entry"),
          rec(2, "getFsStatus", "statvfs of %s completed successfully.",
              "statvfs of " + path + " completed successfully."),
          rec(2, "getFsStatus", "Exit.  Returning %d.", "Exit.  Returning 0.")};
}

TEST(GetFsStatus, AsksStatvfsForTheArraysBytes) {
  TempDir dir;
  FakeJni jni;
  struct statvfs s{};
  TraceCapture capture;
  ASSERT_EQ(getFsStatus(jni.env(), &s, jni.bytes(dir.path())), 0);
  EXPECT_EQ(capture.records(), statusRecords(dir.path()));
  const std::string n = std::to_string(dir.path().size());
  // Exactly two JNI calls: the length, then one region copy from 0 over the whole array, e.g.
  // "GetByteArrayRegion 0 20" for a 20-byte path.
  EXPECT_EQ(jni.calls(), (std::vector<std::string>{"GetArrayLength", "GetByteArrayRegion 0 " + n}));
  struct statvfs direct{};
  // Only the block size and block count are compared; free counts may move between the two calls
  // on a live file system.
  ASSERT_EQ(statvfs(dir.path().c_str(), &direct), 0);
  EXPECT_EQ(s.f_frsize, direct.f_frsize);
  EXPECT_EQ(s.f_blocks, direct.f_blocks);
}

// The failures of getFsStatus: the array given, the record in the middle, result -1.
TEST(GetFsStatus, FailuresNameTheirCause) {
  TempDir dir;
  const std::string missing = dir.path() + "/no such dir";
  // The length argument keeps the NUL and "/x" in the string; built from the pointer alone, it
  // would stop at the NUL.
  const std::string withNul = dir.path() + std::string("\0/x", 3);
  struct Case {
    const char* name;
    bool null;
    std::string bytes;
    // The only record that differs between cases; Entry and the -1 exit surround it in every case.
    Record middle;
  } cases[] = {
      {"Null", true, "", rec(0, "getFsStatus", "The input mount point is NULL.")},
      {"Empty", false, "",
       rec(0, "getFsStatus", "statvfs of %s failed with error %s.",
           "statvfs of  failed with error No such file or directory.")},
      {"Missing", false, missing,
       rec(0, "getFsStatus", "statvfs of %s failed with error %s.",
           "statvfs of " + missing + " failed with error No such file or directory.")},
      // Cut at the NUL, the name would be the temporary folder, which exists.
      {"HoldsANulByte", false, withNul,
       rec(0, "getFsStatus", "The input mount point %s holds a NUL byte.",
           "The input mount point " + dir.path() + " holds a NUL byte.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeJni jni;
    struct statvfs s{};
    TraceCapture capture;
    // The null case hands getFsStatus no array at all; the others build one from the case's bytes.
    EXPECT_EQ(getFsStatus(jni.env(), &s, c.null ? nullptr : jni.bytes(c.bytes)), -1);
    std::vector<Record> want = {rec(2, "getFsStatus", "Entry"), c.middle,
                                rec(2, "getFsStatus", "Exit.  Returning %d.", "Exit.  Returning -1.")};
    EXPECT_EQ(capture.records(), want);
    if (c.null) {
      EXPECT_EQ(jni.calls(), std::vector<std::string>{});
    }
    EXPECT_EQ(jni.misuse(), std::vector<std::string>{});
  }
}

// The six methods: each one's detail record (format and function name) and value.
struct Method {
  const char* name;
  // The exported JNI function under test.
  jdouble (*call)(JNIEnv*, jobject, jbyteArray);
  const char* detailFunction;  // empty: the method's own name
  const char* format;
  int fields;                                // how many counts the detail record prints
  double (*value)(const unsigned long* v);   // the answer from the printed counts
};

// Only getUsedKBytes logs its detail under a name of its own (kUsedKBytesDetailFunction); the rest
// log under their export name. Each lambda recomputes the answer from the printed counts, e.g.
// total with {1000, 4096} gives 1000 * 4096 / 1024 = 4000.
const Method kMethods[] = {
    {"getTotalKBytes", Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalKBytes, "",
     "statvfs.f_blocks= %lu statvfs.f_frsize= %lu.", 2,
     [](const unsigned long* v) { return double(v[0]) * double(v[1]) / 1024; }},
    {"getUsedKBytes", Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedKBytes,
     qzr::filesystem::kUsedKBytesDetailFunction,
     "statvfs.f_blocks= %lu, statvfs.f_bfree= %lu, statvfs.f_frsize= %lu.", 3,
     [](const unsigned long* v) { return double(v[0] - v[1]) * double(v[2]) / 1024; }},
    {"getAvailKBytes", Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getAvailKBytes, "",
     "statvfs.f_bavail= %lu, statvfs.f_frsize= %lu.", 2,
     [](const unsigned long* v) { return double(v[0]) * double(v[1]) / 1024; }},
    {"getTotalInodeNumber", Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalInodeNumber,
     "", "statvfs.f_files= %lu.", 1, [](const unsigned long* v) { return double(v[0]); }},
    {"getUsedInodeNumber", Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedInodeNumber,
     "", "statvfs.f_files= %lu, statvfs.f_ffree= %lu.", 2,
     [](const unsigned long* v) { return double(v[0] - v[1]); }},
    {"getAvailInodeNumber", Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getAvailInodeNumber,
     "", "statvfs.f_favail= %lu.", 1, [](const unsigned long* v) { return double(v[0]); }},
};

// Runs each test below once per entry of kMethods.
class CapacityMethod : public ::testing::TestWithParam<Method> {};

// On success: Entry, getFsStatus's records, the detail record, "Returning %lf." with the value
// the detail record's counts give (both come from the same statvfs call).
TEST_P(CapacityMethod, AnswersWithTheRecordsOfOneStatvfs) {
  const Method& m = GetParam();
  const std::string fn = kPrefix + m.name;
  const std::string path = "/";
  FakeJni jni;
  TraceCapture capture;
  const double answer = m.call(jni.env(), nullptr, jni.bytes(path));
  std::vector<Record> recs = capture.records();
  // Six records: the method's Entry, getFsStatus's three, the detail record and "Returning".
  ASSERT_EQ(recs.size(), 6u);
  EXPECT_EQ(recs[0], rec(2, fn, "Entry"));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(recs[1 + i], statusRecords(path)[i]);
  const Record& detail = recs[4];
  EXPECT_EQ(detail.level, 2);
  EXPECT_EQ(detail.sourcePath, kCapacitySite.sourcePath);
  // An empty detailFunction stands for the method's own export name.
  EXPECT_EQ(detail.function, *m.detailFunction ? std::string(m.detailFunction) : fn);
  EXPECT_EQ(detail.format, m.format);
  // Three slots cover the widest format; sscanf fills only the first fields of them and must
  // report that many conversions, so a changed format fails here.
  unsigned long v[3] = {};
  ASSERT_EQ(std::sscanf(detail.text.c_str(), m.format, &v[0], &v[1], &v[2]), m.fields)
      << detail.text;
  // The detail counts and the answer come from the same statvfs call, so the recomputed figure
  // must match within a few ULPs.
  EXPECT_DOUBLE_EQ(answer, m.value(v));
  char returning[64];
  // Formats like the code does, so 4000 becomes "Returning 4000.000000.".
  std::snprintf(returning, sizeof returning, "Returning %lf.", answer);
  EXPECT_EQ(recs[5], rec(2, fn, "Returning %lf.", returning));
}

// On failure: -1.0 and no detail record; a null array never reaches statvfs.
TEST_P(CapacityMethod, FailureGivesMinusOneWithoutDetail) {
  const Method& m = GetParam();
  const std::string fn = kPrefix + m.name;
  for (bool null : {true, false}) {
    SCOPED_TRACE(null ? "null" : "missing path");
    FakeJni jni;
    TraceCapture capture;
    // A null array and a path that does not exist both fail inside getFsStatus.
    EXPECT_EQ(m.call(jni.env(), nullptr, null ? nullptr : jni.bytes("/no/such/mount")), -1.0);
    std::vector<Record> recs = capture.records();
    // Five records, no detail: Entry, getFsStatus's Entry, its level 0 failure (index 2), its
    // Exit, then "Returning -1.000000.".
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_EQ(recs[0], rec(2, fn, "Entry"));
    EXPECT_EQ(recs[2].level, 0);
    EXPECT_EQ(recs[2].text, null ? "The input mount point is NULL."
                                 : "statvfs of /no/such/mount failed with error No such file or "
                                   "directory.");
    EXPECT_EQ(recs[4], rec(2, fn, "Returning %lf.", "Returning -1.000000."));
  }
}

// Test names take the method's name, e.g.
// Methods/CapacityMethod.AnswersWithTheRecordsOfOneStatvfs/getTotalKBytes.
INSTANTIATE_TEST_SUITE_P(Methods, CapacityMethod, ::testing::ValuesIn(kMethods),
                         [](const auto& i) { return std::string(i.param.name); });

// /proc reports no blocks and no inodes at all: every figure is 0, not a failure.
TEST(CapacityMethods, FileSystemWithoutInodesGivesZero) {
  FakeJni jni;
  for (const Method& m : kMethods) {
    EXPECT_EQ(m.call(jni.env(), nullptr, jni.bytes("/proc")), 0.0) << m.name;
  }
}

// The figures of a statvfs record: a table of records and the six answers.
TEST(Figures, FromAStatvfsRecord) {
  // Counts are 64-bit so the largest cases hold ~0ULL; the six doubles are the expected answers.
  struct Case {
    const char* name;
    unsigned long frsize;
    unsigned long long blocks, bfree, bavail, files, ffree, favail;
    double total, used, avail, inodes, usedInodes, availInodes;
  } cases[] = {
      {"FourKilobyteBlocks", 4096, 1000, 400, 350, 64, 10, 10, 4000, 2400, 1400, 64, 54, 10},
      {"HalfKilobyteBlocksKeepTheirFraction", 512, 7, 4, 3, 0, 0, 0, 3.5, 1.5, 1.5, 0, 0, 0},
      {"ReservedBlocksMakeUsedPlusAvailLessThanTotal", 1024, 6588, 6574, 6002, 2048, 2037, 2037,
       6588, 14, 6002, 2048, 11, 2037},
      {"HugeCountsStayExact", 4096, 1ULL << 40, 0, 0, 1ULL << 40, 0, 0, 4.0 * (1ULL << 40),
       4.0 * (1ULL << 40), 0, double(1ULL << 40), double(1ULL << 40), 0},
      {"FreeAboveTotalIsNoneUsed", 4096, 100, 101, 101, 5, 6, 6, 400, 0, 404, 5, 0, 6},
      // The largest counts the kernel can hand over: the products stay finite (2^64 blocks of
      // 2^31 bytes are 2^85 KiB), nothing wraps, and "used" takes no negative turn.
      {"LargestCountsStayFinite", 1UL << 31, ~0ULL, 0, ~0ULL, ~0ULL, 0, ~0ULL, 0x1p85, 0x1p85,
       0x1p85, 0x1p64, 0x1p64, 0x1p64},
      {"LargestFreeOverNoneTotal", 1UL << 31, 0, ~0ULL, ~0ULL, 0, ~0ULL, ~0ULL, 0, 0, 0x1p85, 0, 0,
       0x1p64},
  };
  // Worked example, FourKilobyteBlocks: total 1000 * 4096 / 1024 = 4000, used (1000 - 400) * 4 =
  // 2400, avail 350 * 4 = 1400, inodes 64, used 64 - 10 = 54, avail 10. With 512-byte blocks, 7
  // blocks give 3.5 KiB; with bfree 101 over 100 blocks, used is 0 rather than wrapping.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the fields the figures read are set; the rest stay zero.
    struct statvfs s{};
    s.f_frsize = c.frsize;
    s.f_blocks = c.blocks;
    s.f_bfree = c.bfree;
    s.f_bavail = c.bavail;
    s.f_files = c.files;
    s.f_ffree = c.ffree;
    s.f_favail = c.favail;
    // Exact comparison holds because every expected value, e.g. 3.5 or 2^85, is exactly
    // representable as a double.
    EXPECT_EQ(qzr::filesystem::totalKBytes(s), c.total);
    EXPECT_EQ(qzr::filesystem::usedKBytes(s), c.used);
    EXPECT_EQ(qzr::filesystem::availKBytes(s), c.avail);
    EXPECT_EQ(qzr::filesystem::totalInodes(s), c.inodes);
    EXPECT_EQ(qzr::filesystem::usedInodes(s), c.usedInodes);
    EXPECT_EQ(qzr::filesystem::availInodes(s), c.availInodes);
  }
}

}  // namespace
