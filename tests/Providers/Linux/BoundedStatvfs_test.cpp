// The bound on statvfs: which paths are asked directly (the mount table's types), and a mount
// that stops answering, played by a stand-in statvfs that waits on a gate. The real thing, a FUSE
// file system in a JVM, is QZRFileSystemDeadMountTest.
#include <gtest/gtest.h>

#include <jni.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QZRFileSystem.h"
#include "fake_jni.h"
#include "libQZRFileSystem.h"
#include "test_support.h"

namespace {

namespace fs = qzr::filesystem;
using Clock = std::chrono::steady_clock;
using qzr::test::FakeJni;
using qzr::test::ProcRoot;
using qzr::test::Record;
using qzr::test::TempDir;
using qzr::test::TraceCapture;
using namespace std::chrono_literals;

// A /proc/mounts of our own for the length of a test; the capacity side forgets its table and
// its stand-ins on both ends.
class MountTableTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::forgetMountTableForTesting(); }
  void TearDown() override {
    fs::setStatvfsForTesting(nullptr);
    fs::setBoundForTesting(0ms);
    fs::forgetMountTableForTesting();
  }
  void mounts(const std::string& text) { dir_.write("proc/mounts", text); }
  TempDir dir_;
  ProcRoot root_{dir_.path()};
};

// How many of this process's threads are statvfs workers, by the name they give themselves.
int workers() {
  int n = 0;
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* e = tasks ? readdir(tasks) : nullptr) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == "qzr-statvfs") ++n;
  }
  if (tasks) closedir(tasks);
  return n;
}

// Waits (up to two seconds) until no worker is left; true when none is.
bool workersGone() {
  for (auto end = Clock::now() + 2s; Clock::now() < end; std::this_thread::sleep_for(5ms)) {
    if (workers() == 0) return true;
  }
  return false;
}

TEST_F(MountTableTest, OnlyLocalMountPointsOnAWayOfLocalMountsAreAskedDirectly) {
  mounts("/dev/sda1 / ext4 rw 0 0\n"
         "proc /proc proc rw 0 0\n"
         "srv:/export /net nfs4 rw 0 0\n"
         "/dev/sdb1 /net/local ext4 rw 0 0\n"
         "/dev/sdc1 /data ext4 rw 0 0\n"
         "srv:/data /data nfs rw 0 0\n"
         "/dev/sdd1 /with\\040blank xfs rw 0 0\n"
         "gate /fuse fuse.sshfs rw 0 0\n"
         "/dev/sde1 /fuse/inner ext4 rw 0 0\n"
         "/dev/sdf1 /network btrfs rw 0 0\n"
         "systemd-1 /boot autofs rw 0 0\n"
         "short line\n");
  const struct {
    const char* path;
    bool direct;
  } cases[] = {
      {"/", true},
      {"/proc", true},
      {"/net", false},            // a network file system
      {"/net/local", false},      // local, but the walk to it passes the network mount
      {"/data", false},           // a network mount over a local one hides it
      {"/with blank", true},      // the kernel's escape decoded
      {"/with\\040blank", false},
      {"/fuse", false},
      {"/fuse/inner", false},
      {"/network", true},         // /net is no folder on its way
      {"/boot", false},           // an automount trigger
      {"/home", false},           // no mount point: it could be a link to anywhere
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::isLocalMountPoint(c.path), c.direct) << c.path;
  }
}

TEST_F(MountTableTest, ARootThatCouldHangLeavesNothingDirectAndNoTableNothingEither) {
  mounts("srv:/ / nfs rw 0 0\n/dev/sda1 /boot ext4 rw 0 0\n");
  EXPECT_FALSE(fs::isLocalMountPoint("/boot"));
  fs::forgetMountTableForTesting();
  ProcRoot empty(dir_.path() + "/none");  // /proc/mounts cannot be read
  EXPECT_FALSE(fs::isLocalMountPoint("/"));
}

// The stand-in statvfs: "/gated" waits while the gate is closed, "/slow" takes a third of a
// second, both then answer fixed figures; every other path is asked for real.
struct Gate {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  std::atomic<int> gated{0}, slow{0};
};
Gate* gate;

int standIn(const char* path, struct statvfs* s) {
  if (std::strcmp(path, "/gated") == 0) {
    ++gate->gated;
    std::unique_lock<std::mutex> guard(gate->lock);
    gate->opened.wait(guard, [] { return gate->open; });
  } else if (std::strcmp(path, "/slow") == 0) {
    ++gate->slow;
    std::this_thread::sleep_for(300ms);
  } else {
    return ::statvfs(path, s);
  }
  *s = {};
  s->f_frsize = 4096;
  s->f_blocks = 1000;
  return 0;
}

class StuckMountTest : public MountTableTest {
 protected:
  void SetUp() override {
    MountTableTest::SetUp();
    gate = &gate_;
    mounts("/dev/sda1 / ext4 rw 0 0\ngate /gated fuse.gate rw 0 0\nslow /slow nfs rw 0 0\n");
    fs::setStatvfsForTesting(standIn);
    fs::setBoundForTesting(200ms);
  }
  // Whatever the test's outcome, the gate opens and every worker ends before the stand-in goes.
  void TearDown() override {
    {
      std::lock_guard<std::mutex> guard(gate_.lock);
      gate_.open = true;
    }
    gate_.opened.notify_all();
    EXPECT_TRUE(workersGone());
    MountTableTest::TearDown();
  }
  Gate gate_;
};

Record rec(int level, const std::string& function, const std::string& format,
           const std::string& text) {
  return Record{level,    fs::kCapacitySite.component, fs::kCapacitySite.sourcePath, function,
                "none", format, text};
}

TEST_F(StuckMountTest, FailsWithinTheBoundThenAtOnceUntilTheCallReturns) {
  const std::string fn = "Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalKBytes";
  const std::vector<Record> failure = {
      rec(2, fn, "Entry", "Entry"),
      rec(2, "getFsStatus", "Entry", "Entry"),
      rec(0, "getFsStatus", "statvfs of %s failed with error %s.",
          "statvfs of /gated failed with error Connection timed out."),
      rec(2, "getFsStatus", "Exit.  Returning %d.", "Exit.  Returning -1."),
      rec(2, fn, "Returning %lf.", "Returning -1.000000."),
  };
  FakeJni jni;
  jbyteArray gated = jni.bytes("/gated");
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    TraceCapture capture;
    const auto t0 = Clock::now();
    EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalKBytes(jni.env(), nullptr,
                                                                               gated),
              -1.0);
    const auto took = Clock::now() - t0;
    if (i == 0) {
      EXPECT_GE(took, 200ms);
      EXPECT_LT(took, 2s);
    } else {
      EXPECT_LT(took, 50ms);  // no wait while the first call is in the kernel
    }
    EXPECT_EQ(capture.records(), failure);
  }
  EXPECT_EQ(gate_.gated, 1) << "one call in the kernel, however often asked";
  EXPECT_EQ(workers(), 1);

  // Other paths answer meanwhile: a local mount directly, any other path on a worker of its own.
  TempDir elsewhere;
  struct statvfs s{};
  EXPECT_EQ(fs::boundedStatvfs("/", &s), 0);
  EXPECT_EQ(fs::boundedStatvfs(elsewhere.path().c_str(), &s), 0);
  errno = 0;
  EXPECT_EQ(fs::boundedStatvfs("/no/such/path", &s), -1);
  EXPECT_EQ(errno, ENOENT) << "the worker's errno reaches the caller";

  {
    std::lock_guard<std::mutex> guard(gate_.lock);
    gate_.open = true;
  }
  gate_.opened.notify_all();
  ASSERT_TRUE(workersGone());
  EXPECT_EQ(Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalKBytes(jni.env(), nullptr,
                                                                             gated),
            4000.0);
  EXPECT_EQ(gate_.gated, 2) << "once answered, the next question asks again";
}

TEST_F(StuckMountTest, QuestionsDuringACallWaitForItInsteadOfStartingAnother) {
  fs::setBoundForTesting(2000ms);
  std::vector<std::thread> askers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 4; ++i) {
    askers.emplace_back([&] {
      struct statvfs s{};
      if (fs::boundedStatvfs("/slow", &s) == 0 && s.f_blocks == 1000) ++answered;
    });
  }
  for (auto& t : askers) t.join();
  EXPECT_EQ(answered, 4);
  EXPECT_EQ(gate_.slow, 1) << "the askers shared the call under way";
}

}  // namespace
