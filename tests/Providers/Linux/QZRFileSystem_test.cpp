// The listing side against /proc/mounts files through the seam: the filter, the escapes, the
// order of the result, its exact records, and how it meets the JVM (through a stand-in JNIEnv).
#include <gtest/gtest.h>

#include <jni.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QZRFileSystem.h"
#include "fake_jni.h"
#include "libQZRFileSystem.h"
#include "test_support.h"

namespace {

using qzr::filesystem::kSite;
using qzr::test::FakeJni;
using qzr::test::fixture;
using qzr::test::ProcRoot;
using qzr::test::Record;
using qzr::test::TempDir;
using qzr::test::TraceCapture;
using Elements = std::vector<std::optional<std::string>>;

const char* const kMethod = "Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getMountPoints";

Record rec(int level, const char* function, const char* format, const std::string& text) {
  return Record{level, kSite.component, kSite.sourcePath, function, "none", format, text};
}
Record rec(int level, const char* text) { return rec(level, kMethod, text, text); }

Record properties(const std::string& device, const std::string& type, const std::string& mp) {
  return rec(3, kMethod, "Mount properties:  device: %s, type: %s, mount point: %s.",
             "Mount properties:  device: " + device + ", type: " + type + ", mount point: " + mp +
                 ".");
}
Record meets() { return rec(3, "Mount point meets test criteria and will be added."); }
Record adding(const std::string& mp, int i, int n) {
  return rec(3, kMethod, "Adding mount point %s:  %d of %d.",
             "Adding mount point " + mp + ":  " + std::to_string(i) + " of " + std::to_string(n) +
                 ".");
}

jobjectArray list(FakeJni& jni) {
  return Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getMountPoints(jni.env(), nullptr);
}

TEST(GetMountPoints, ListsKeptMountsNewestFirstWithTheirRecords) {
  ProcRoot root(fixture("fs-three"));
  FakeJni jni;
  TraceCapture capture;
  jobjectArray result = list(jni);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(jni.elements(result), (Elements{"/home", "/boot", "/"}));
  std::vector<Record> want = {
      rec(2, "Entry"),
      properties("/dev/sda1", "ext4", "/"), meets(),
      properties("proc", "proc", "/proc"),
      properties("/dev/sda2", "ext2", "/boot"), meets(),
      properties("/dev/sda3", "xfs", "/home"), meets(),
      adding("/home", 1, 3), adding("/boot", 2, 3), adding("/", 3, 3),
      rec(2, "freeMemory", "Entry.", "Entry."),
      rec(2, "freeMemory", "Exit.", "Exit."),
      rec(2, "Exit.  Returning mount points."),
  };
  EXPECT_EQ(capture.records(), want);
  std::vector<std::string> calls = {"FindClass [B", "NewObjectArray 3"};
  for (int i = 0; i < 3; ++i) {
    const std::string n = i == 2 ? "1" : "5";
    calls.insert(calls.end(), {"NewByteArray " + n, "SetByteArrayRegion 0 " + n,
                               "SetObjectArrayElement " + std::to_string(i), "DeleteLocalRef"});
  }
  calls.insert(calls.begin() + 2, "DeleteLocalRef");  // the class, once the array is made
  EXPECT_EQ(jni.calls(), calls);
  EXPECT_EQ(jni.misuse(), std::vector<std::string>{});
  EXPECT_EQ(qzr::filesystem::mountListHead(), nullptr);
}

TEST(GetMountPoints, AllFilteredGivesAnEmptyArrayAndARecordForEveryLine) {
  ProcRoot root(fixture("fs-all-filtered"));
  FakeJni jni;
  TraceCapture capture;
  jobjectArray result = list(jni);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(jni.elements(result), Elements{});
  const char* lines[][3] = {
      {"rootfs", "rootfs", "/"},
      {"none", "ext4", "/mnt/none"},
      {"fileserver:/export/home", "nfs", "/home/shared"},
      {"devpts", "devpts", "/dev/pts"},
      {"automount", "autofs", "/net"},
      {"proc", "proc", "/proc"},
      {"usbdevfs", "usbdevfs", "/proc/bus/usb"},
      {"usbfs", "usbfs", "/proc/bus/usb"},
      {"subfs", "subfs", "/media/cdrom"},
      {"binfmt_misc", "binfmt_misc", "/proc/sys/fs/binfmt_misc"},
      {"shmfs", "shm", "/dev/shm"},
      {"tmpfs", "tmpfs", "/run"},
      {"devfs", "devfs", "/dev"},
  };
  std::vector<Record> want = {rec(2, "Entry")};
  for (const auto& l : lines) want.push_back(properties(l[0], l[1], l[2]));
  want.push_back(rec(2, "freeMemory", "Entry.", "Entry."));
  want.push_back(rec(2, "freeMemory", "Exit.", "Exit."));
  want.push_back(rec(2, "Exit.  Returning mount points."));
  EXPECT_EQ(capture.records(), want);
}

// Which lines are kept, and the mount point each gives: a table of /proc/mounts files.
struct ListCase {
  const char* name;
  std::string mounts;
  std::vector<std::string> want;  // the result, newest first
};

class MountLines : public ::testing::TestWithParam<ListCase> {};

TEST_P(MountLines, KeepsTheRealMountPoints) {
  const ListCase& c = GetParam();
  TempDir dir;
  dir.write("proc/mounts", c.mounts);
  ProcRoot root(dir.path());
  FakeJni jni;
  jobjectArray result = list(jni);
  ASSERT_NE(result, nullptr);
  Elements want(c.want.begin(), c.want.end());
  EXPECT_EQ(jni.elements(result), want);
  EXPECT_EQ(jni.misuse(), std::vector<std::string>{});
}

const std::string kLongOptions = "rw,relatime,lowerdir=" + std::string(3000, 'L') + ",workdir=/w";
const std::string kLongPath = "/mnt/" + std::string(2000, 'p');
// A first line of 16370 bytes puts the second line's mount point across byte 16383, where the
// first 16 KiB of the buffer end.
const std::string kFirstBufferFull =
    "/dev/sdi1 /first ext4 " + std::string(16343, 'o') + " 0 0\n";

INSTANTIATE_TEST_SUITE_P(
    Files, MountLines,
    ::testing::Values(
        ListCase{"TypeThatOnlyStartsWithAFilteredWord",
                 "/dev/sdb1 /a tmpfsx rw 0 0\n/dev/sdb2 /b procfs rw 0 0\n", {"/b", "/a"}},
        ListCase{"FilteredWordInAnotherCase", "/dev/sdb1 /a TMPFS rw 0 0\n/dev/sdb2 /b Proc rw 0 0\n",
                 {"/b", "/a"}},
        ListCase{"DeviceThatOnlyStartsWithNone", "nonesuch /a ext4 rw 0 0\nNone /b ext4 rw 0 0\n",
                 {"/b", "/a"}},
        ListCase{"PseudoTypesOutsideTheFilterAreKept",
                 "sysfs /sys sysfs rw 0 0\ncgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n",
                 {"/sys/fs/cgroup", "/sys"}},
        ListCase{"ColonAnywhereInTheDevice",
                 "//srv/share /a cifs rw 0 0\n[fe80::1]/x /b nfs4 rw 0 0\nhost: /c ext4 rw 0 0\n",
                 {"/a"}},
        ListCase{"EscapesOfBlankTabNewlineBackslash",
                 "/dev/sdc1 /mnt/with\\040blank ext4 rw 0 0\n"
                 "/dev/sdc2 /mnt/t\\011n\\012b\\134end ext4 rw 0 0\n",
                 {"/mnt/t\tn\nb\\end", "/mnt/with blank"}},
        ListCase{"OtherBackslashesStay",
                 "/dev/sdc1 /mnt/a\\101b ext4 rw 0 0\n/dev/sdc2 /mnt/cut\\04 ext4 rw 0 0\n"
                 "/dev/sdc3 /mnt/end\\ ext4 rw 0 0\n/dev/sdc4 /mnt/\\134040 ext4 rw 0 0\n",
                 {"/mnt/\\040", "/mnt/end\\", "/mnt/cut\\04", "/mnt/a\\101b"}},
        ListCase{"LinesWithFewerThanThreeWordsAreSkipped",
                 "/dev/sdd1 /mnt/short\n\n   \nonlyone\n/dev/sdd2 /kept ext4\n", {"/kept"}},
        ListCase{"TabsSeparateLikeBlanks", "/dev/sde1\t/mnt/tabbed\txfs\trw 0 0\n",
                 {"/mnt/tabbed"}},
        // The kernel escapes only blank, tab, newline and backslash, so these stay in the name.
        ListCase{"CarriageReturnAndFormFeedBelongToTheName",
                 "/dev/sdf1 /mnt/cr\rx ext4 rw 0 0\n/dev/sdf2 /mnt/ff\fy ext4 rw 0 0\n",
                 {"/mnt/ff\fy", "/mnt/cr\rx"}},
        ListCase{"LastLineWithoutNewline", "/dev/sdg1 /a ext4 rw 0 0\n/dev/sdg2 /b ext4 rw 0 0",
                 {"/b", "/a"}},
        // Long lines are read whole: neither the rest of the options nor the rest of a name
        // turns into a mount point of its own.
        ListCase{"LongOptionsGiveNoExtraMount",
                 "overlay /var/lib/c/merged overlay " + kLongOptions + " 0 0\n", {"/var/lib/c/merged"}},
        ListCase{"LongMountPointStaysWhole", "/dev/sdh1 " + kLongPath + " ext4 rw 0 0\n",
                 {kLongPath}},
        ListCase{"MountPointAcrossTheFirstBuffer",
                 kFirstBufferFull + "/dev/sdi2 /mnt/straddles ext4 rw 0 0\n",
                 {"/mnt/straddles", "/first"}},
        ListCase{"Empty", "", {}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(GetMountPoints, MissingFileGivesNullWithoutTouchingTheJvm) {
  TempDir dir;  // no proc/mounts below it
  ProcRoot root(dir.path());
  FakeJni jni;
  TraceCapture capture;
  EXPECT_EQ(list(jni), nullptr);
  std::vector<Record> want = {
      rec(2, "Entry"),
      rec(0, kMethod, "Cannot open %s, returning NULL.", "Cannot open /proc/mounts, returning NULL."),
  };
  EXPECT_EQ(capture.records(), want);
  EXPECT_EQ(jni.calls(), std::vector<std::string>{});
}

// A read error keeps what came before it (here nothing: a folder in the file's place fails the
// first read) and the listing goes on with that: an empty array, not a failure.
TEST(GetMountPoints, ReadErrorListsWhatCameBeforeIt) {
  TempDir dir;
  dir.mkdir("proc/mounts");
  ProcRoot root(dir.path());
  FakeJni jni;
  TraceCapture capture;
  jobjectArray result = list(jni);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(jni.elements(result), Elements{});
  std::vector<Record> want = {
      rec(2, "Entry"),
      rec(2, "freeMemory", "Entry.", "Entry."),
      rec(2, "freeMemory", "Exit.", "Exit."),
      rec(2, "Exit.  Returning mount points."),
  };
  EXPECT_EQ(capture.records(), want);
}

// Hundreds of mounts: each byte array is let go once the result holds it, so the JVM never
// sees more than a handful of live local references (JDK 17's checker warns past 32).
TEST(GetMountPoints, HundredsOfMountsKeepFewLocalReferences) {
  TempDir dir;
  std::string mounts;
  for (int i = 0; i < 500; ++i) mounts += "/dev/sdz /m/" + std::to_string(i) + " ext4 rw 0 0\n";
  dir.write("proc/mounts", mounts);
  ProcRoot root(dir.path());
  FakeJni jni;
  jobjectArray result = list(jni);
  ASSERT_NE(result, nullptr);
  Elements got = jni.elements(result);
  ASSERT_EQ(got.size(), 500u);
  EXPECT_EQ(got.front(), "/m/499");
  EXPECT_EQ(got.back(), "/m/0");
  EXPECT_LE(jni.peakRefs(), 2);
  EXPECT_EQ(jni.liveRefs(), 1);  // the result, handed to Java
}

// When the JVM cannot make the class, the array or a byte array, the listing stops at once,
// lets go of what it made, frees its list and answers null; the JVM's exception stays pending.
TEST(GetMountPoints, JvmOutOfMemoryGivesNullAndFreesEverything) {
  const std::pair<const char*, int> failures[] = {
      {"FindClass", 1}, {"NewObjectArray", 1}, {"NewByteArray", 1}, {"NewByteArray", 3}};
  for (const auto& [function, nth] : failures) {
    SCOPED_TRACE(std::string(function) + " #" + std::to_string(nth));
    ProcRoot root(fixture("fs-three"));
    FakeJni jni;
    jni.failCall(function, nth);
    TraceCapture capture;
    EXPECT_EQ(list(jni), nullptr);
    EXPECT_TRUE(jni.exceptionPending());
    EXPECT_EQ(jni.misuse(), std::vector<std::string>{});
    EXPECT_EQ(jni.liveRefs(), 0);
    EXPECT_EQ(qzr::filesystem::mountListHead(), nullptr);
    std::vector<Record> recs = capture.records();
    ASSERT_GE(recs.size(), 3u);
    EXPECT_EQ(recs[recs.size() - 3], rec(2, "freeMemory", "Entry.", "Entry."));
    EXPECT_EQ(recs.back(), rec(0, "Cannot create the Java array of mount points, returning NULL."));
  }
}

TEST(GetMountPoints, TwoListingsInARowAgreeAndLeaveNothing) {
  ProcRoot root(fixture("fs-three"));
  FakeJni jni;
  jobjectArray first = list(jni);
  EXPECT_EQ(qzr::filesystem::mountListHead(), nullptr);
  jobjectArray second = list(jni);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(jni.elements(first), jni.elements(second));
  EXPECT_EQ(qzr::filesystem::mountListHead(), nullptr);
}

// Each thread builds its own list, so listings on two threads at once do not free each
// other's elements (the sanitizer build would catch that).
TEST(GetMountPoints, ListingsOnTwoThreadsAtOnceStayApart) {
  ProcRoot root(fixture("fs-three"));
  auto run = [](bool* ok) {
    FakeJni jni;
    for (int i = 0; i < 300 && *ok; ++i) {
      jobjectArray r = list(jni);
      *ok = r && jni.elements(r) == Elements{"/home", "/boot", "/"};
    }
  };
  bool ok1 = true, ok2 = true;
  std::thread t1(run, &ok1), t2(run, &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

TEST(DecodeMountField, DecodesOnlyTheFourEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\\040b", "a b"},     {"\\011\\012\\134", "\t\n\\"}, {"\\134040", "\\040"},
      {"\\041", "\\041"},     {"x\\04", "x\\04"},            {"\\", "\\"},
      {"", ""},               {"plain", "plain"},
  };
  for (const auto& [in, want] : cases) {
    std::string s = in;
    qzr::filesystem::decodeMountField(s.data());
    EXPECT_EQ(std::string(s.c_str()), want) << in;
  }
}

}  // namespace
