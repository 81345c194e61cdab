// Running out of memory anywhere in the process library: every run of an entry point with its
// Nth allocation failing (native, C++ and the JVM's, through one countdown) gives either the full
// answer or the failure value with its record, and the walk leaves an OutOfMemoryError pending
// once the map it fills is in the caller's field. Nothing may leak (LeakSanitizer) or crash.
//
// The trace capture of the test program counts into the same countdown: a run whose failing
// allocation was the capture's gives the full answer with that one record missing.
#include <gtest/gtest.h>

#include <jni.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QZRProcess.h"
#include "alloc.h"
#include "allocation_failure.h"
#include "fake_jni.h"
#include "libQZRProcess.h"
#include "process_tree.h"
#include "test_support.h"

namespace {

using qzr::process::kGetProcessesName;
using qzr::process::kProcessSite;
using qzr::process::kSite;
using qzr::test::FakeJni;
using qzr::test::ProcessTree;
using qzr::test::ProcRoot;
using qzr::test::Record;
using qzr::test::TraceCapture;

// True when `got` is `full`, or `full` with exactly one record missing: a run whose failing
// allocation was the trace library's own (writing the record out, or capturing it).
bool oneRecordDropped(const std::vector<Record>& full, const std::vector<Record>& got) {
  if (got == full) return true;
  if (got.size() + 1 != full.size()) return false;
  std::size_t i = 0;
  while (i < got.size() && got[i] == full[i]) ++i;
  for (; i < got.size(); ++i) {
    if (!(got[i] == full[i + 1])) return false;
  }
  return true;
}

// A level 0 record of the reader's own that memory ran out.
bool isAllocationRecord(const Record& r, const char* function) {
  return r.level == 0 && r.function == function && r.component == kSite.component &&
         r.format.rfind("Could not allocate ", 0) == 0;
}

std::string text(const char* s) { return s ? s : "(null)"; }

// Sweeps a reader that hands out an allocated string: every run gives the string of a run
// without failures, or null with the reader's allocation record last. Returns the failure points.
long sweepString(const std::function<char*()>& call, const char* function) {
  TraceCapture capture;
  char* got = call();
  const std::string want = text(got);
  std::free(got);
  got = nullptr;
  const std::vector<Record> fullRecords = capture.records();
  return qzr::test::sweepAllocations(
      [&] {
        capture.clear();
        got = call();
      },
      [&](long n, bool failed) {
        const std::string answer = text(got);
        std::free(got);
        got = nullptr;
        const std::vector<Record> recs = capture.records();
        if (!failed) {
          EXPECT_EQ(answer, want) << n;
          EXPECT_EQ(recs, fullRecords) << n;
        } else if (!(answer == want && oneRecordDropped(fullRecords, recs))) {
          EXPECT_EQ(answer, "(null)") << n;
          ASSERT_FALSE(recs.empty()) << n;
          EXPECT_TRUE(isAllocationRecord(recs.back(), function)) << n << " " << recs.back();
        }
      });
}

// The process fixture's readers, each with a case that allocates most: a command line with NUL
// runs and bytes outside UTF-8 (401), a link and an unreadable link (401, 2), both pieces of
// an argument string.
TEST(AllocationSweep, StringReaders) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  const std::string big = std::string(5000, 'x') + '\0' + std::string(300, 'y');
  qzr::test::TempDir dir;
  dir.write("proc/9/cmdline", big);
  struct {
    const char* name;
    std::function<char*()> call;
    const char* function;
  } cases[] = {
      {"getCmdLine(401)", [] { return getCmdLine(401); }, "getCmdLine"},
      {"getTerminal(401)", [] { return getTerminal(401); }, "getTerminal"},
      {"getTerminal(2)", [] { return getTerminal(2); }, "getTerminal"},
      {"extractArgument(0)", [] { return extractArgument("ls -l /tmp", 0); }, "extractArgument"},
      {"extractArgument(1)", [] { return extractArgument("ls -l /tmp", 1); }, "extractArgument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const long points = sweepString(c.call, c.function);
    std::printf("%s: %ld failure points\n", c.name, points);
    EXPECT_GE(points, 1);
  }
  // A command line that outgrows the first read: the read buffer, its growth, the result.
  ProcRoot other(dir.path());
  const long points = sweepString([] { return getCmdLine(9); }, "getCmdLine");
  std::printf("getCmdLine(long): %ld failure points\n", points);
  EXPECT_GE(points, 3);
}

// getData keeps its fallbacks when memory runs out: the command line gives way to the status
// name (with getCmdLine's record), a copy that cannot be made leaves its place null. It never
// fails the call for that, and never leaks.
TEST(AllocationSweep, GetDataFallsBack) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  for (int32_t pid : {401, 600, 2}) {
    SCOPED_TRACE(pid);
    struct Places {
      char *name = nullptr, *basename = nullptr, *arguments = nullptr, *terminal = nullptr;
      char state = 0;
      int32_t ppid = 0, uid = 0, gid = 0, euid = 0, egid = 0, memUsed = 0;
      int32_t result = 7;
      void read(int32_t pid) {
        result = getData(pid, &name, &basename, &arguments, &terminal, &state, &ppid, &uid, &gid,
                         &euid, &egid, &memUsed);
      }
      std::vector<std::string> take() {
        std::vector<std::string> out = {text(name), text(basename), text(arguments),
                                        text(terminal)};
        for (char* p : {name, basename, arguments, terminal}) std::free(p);
        name = basename = arguments = terminal = nullptr;
        return out;
      }
    } places, full;
    full.read(pid);
    const std::vector<std::string> want = full.take();
    const long points = qzr::test::sweepAllocations(
        [&] { places.read(pid); },
        [&](long n, bool) {
          EXPECT_EQ(places.result, 0) << n;
          const std::vector<std::string> got = places.take();
          for (std::size_t i = 0; i < got.size(); ++i) {
            const bool fallback = got[i] == "(null)" || ((i == 0 || i == 2) && got[i] == want[1]);
            EXPECT_TRUE(got[i] == want[i] || fallback) << n << " place " << i << ": " << got[i];
          }
          EXPECT_EQ(places.state, full.state);
          EXPECT_EQ(places.memUsed, full.memUsed);
        });
    std::printf("getData(%d): %ld failure points\n", static_cast<int>(pid), points);
    EXPECT_GE(points, 4);
  }
}

// The walk itself: it goes through, or it stops with -2 once a process's strings could not all
// be made, without that process's detail record (the Java face writes the walk's record).
TEST(AllocationSweep, WalkStopsShort) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  TraceCapture capture;
  struct Count {
    int n = 0;
    static bool visit(void* context, const qzr::process::ProcessValues&) {
      ++static_cast<Count*>(context)->n;
      return true;
    }
  } count;
  ASSERT_EQ(qzr::process::walkProcesses(512000, 1000, Count::visit, &count), 0);
  ASSERT_EQ(count.n, 6);
  const std::vector<Record> fullRecords = capture.records();
  int result = 0;
  const long points = qzr::test::sweepAllocations(
      [&] {
        capture.clear();
        count.n = 0;
        result = qzr::process::walkProcesses(512000, 1000, Count::visit, &count);
      },
      [&](long n, bool failed) {
        const std::vector<Record> recs = capture.records();
        if (!failed || (result == 0 && oneRecordDropped(fullRecords, recs))) {
          EXPECT_EQ(result, 0) << n;
          EXPECT_EQ(count.n, 6) << n;
          return;
        }
        EXPECT_EQ(result, -2) << n;
        EXPECT_LT(count.n, 6) << n;
        // The detail record of the process being read is not written.
        int details = 0;
        for (const Record& r : recs) details += r.component == kProcessSite.component;
        EXPECT_EQ(details, count.n) << n;
      });
  std::printf("walkProcesses: %ld failure points\n", points);
  EXPECT_GE(points, 6 * 4);
}

// ---- the Java face

// One getProcesses call on a stand-in JVM: the classes the walk looks up, the QZRProcess object
// it is called on, and the map it leaves in that object's field (null while it left none).
struct WalkCall {
  // Made once, before any sweep: a std::string made in a run would count as its allocation.
  static inline const std::string kClasses[] = {
      "java/util/TreeMap", "java/lang/Integer", "com/halvex/zelmox/ep/providers/ProcData"};
  static inline const std::string kProcessClass = "com/halvex/zelmox/ep/providers/QZRProcess";

  FakeJni jni;
  jobject self;

  WalkCall() {
    for (const std::string& c : kClasses) jni.allowClass(c);
    self = jni.instance(kProcessClass);
  }
  void run() { Java_com_halvex_zelmox_ep_providers_QZRProcess_getProcesses(jni.env(), self); }
  jobject map() const { return FakeJni::field(self, "processes"); }
};

// getProcesses over the fixture tree: the whole map with nothing pending, or an OutOfMemoryError
// pending with the walk's level 0 record last, and the map in the field (or no map when not even
// the map could be made). Never a partial map with nothing pending. Each run has a JVM of its own
// (the stand-in allocates nothing the countdown counts), which checks that every frame is popped
// and every string released.
TEST(AllocationSweep, GetProcessesLeavesOutOfMemoryErrorPending) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  std::optional<WalkCall> walk;
  walk.emplace();
  TraceCapture capture;
  walk->run();
  ASSERT_FALSE(walk->jni.exceptionPending()) << walk->jni.pendingException();
  ASSERT_NE(walk->map(), nullptr);
  const std::string full = FakeJni::mapText(walk->map());
  const std::vector<Record> fullRecords = capture.records();
  EXPECT_EQ(FakeJni::mapSize(walk->map()), 6u) << full;
  EXPECT_NE(full.find("315: setPid=315 setName=defunct setBasename=defunct setArguments= "
                      "setTerminal= setStatus=Zombie setPpid=1 setTty=315 setUid=1000 "
                      "setGid=1000 setEgid=1000 setEuid=1000 "
                      "setPercentProcessorTime=25600.000000 setMemUsed=0\n"),
            std::string::npos)
      << full;
  // A frame per process keeps the local references few, whatever the number of processes.
  EXPECT_LE(walk->jni.peakRefs(), 32);

  const long points = qzr::test::sweepAllocations(
      [&] {
        walk.emplace();
        capture.clear();
        walk->run();
      },
      [&](long n, bool failed) {
        EXPECT_TRUE(walk->jni.misuse().empty()) << n;
        EXPECT_EQ(walk->jni.framesPushed(), 0) << n;
        const std::vector<Record> recs = capture.records();
        const jobject map = walk->map();
        const std::string got = map ? FakeJni::mapText(map) : "";
        const std::string pending = walk->jni.pendingException();
        if (!failed || (pending.empty() && got == full)) {
          EXPECT_EQ(pending, "") << n;
          EXPECT_EQ(got, full) << n;
          EXPECT_TRUE(oneRecordDropped(fullRecords, recs)) << n;
          return;
        }
        EXPECT_EQ(pending, "java/lang/OutOfMemoryError") << n;
        ASSERT_FALSE(recs.empty()) << n;
        const Record& last = recs.back();
        EXPECT_EQ(last.level, 0) << n;
        EXPECT_EQ(last.function, kGetProcessesName) << n;
        if (!map) {
          EXPECT_EQ(last.text, "Failed to create the TreeMap for the processes") << n;
        } else {
          EXPECT_EQ(last.text, "Out of memory: the map of the processes is incomplete") << n;
          // What the map holds is a part of the whole: every record whose last setter ran is one
          // of the whole map's.
          EXPECT_LT(got.size(), full.size()) << n;
          for (std::size_t at = 0, end; (end = got.find('\n', at)) != std::string::npos;
               at = end + 1) {
            const std::string line = got.substr(at, end + 1 - at);
            if (line.find("setMemUsed=") == std::string::npos) continue;
            EXPECT_NE(full.find(line), std::string::npos) << n << ": " << line;
          }
        }
      });
  std::printf("getProcesses: %ld failure points\n", points);
  EXPECT_GE(points, 6 * 9);
}

// ProcData.getTerminal: the link's target, or null with an OutOfMemoryError pending and a level 0
// record; never null with nothing pending.
TEST(AllocationSweep, JavaGetTerminal) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  TraceCapture capture;
  for (jlong pid : {401, 2}) {
    SCOPED_TRACE(pid);
    std::optional<FakeJni> jni;
    jstring got = nullptr;
    const long points = qzr::test::sweepAllocations(
        [&] {
          jni.emplace();
          capture.clear();
          got = Java_com_halvex_zelmox_ep_providers_ProcData_getTerminal(jni->env(), nullptr, pid);
        },
        [&](long n, bool failed) {
          EXPECT_TRUE(jni->misuse().empty()) << n;
          const std::vector<Record> recs = capture.records();
          if (got) {
            EXPECT_FALSE(jni->exceptionPending()) << n;
            EXPECT_EQ(FakeJni::text(got), pid == 2 ? "" : "/tmp/out \xef\xbf\xbd.log") << n;
            return;
          }
          EXPECT_TRUE(failed) << n;
          EXPECT_EQ(jni->pendingException(), "java/lang/OutOfMemoryError") << n;
          ASSERT_FALSE(recs.empty()) << n;
          EXPECT_EQ(recs.back().level, 0) << n;
        });
    std::printf("ProcData.getTerminal(%d): %ld failure points\n", static_cast<int>(pid), points);
    EXPECT_GE(points, 2);
  }
}

}  // namespace
