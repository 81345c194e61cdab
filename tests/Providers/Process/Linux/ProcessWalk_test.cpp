// The walk over /proc against a fixture tree: which entries become processes, the values each
// one gets, the records of the walk, and how it ends.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "QZRProcess.h"
#include "libQZRProcess.h"
#include "process_tree.h"
#include "test_support.h"

namespace {

using qzr::process::kGetProcessesName;
using qzr::process::kProcessSite;
using qzr::process::kSite;
using qzr::process::ProcessValues;
using qzr::process::readProcess;
using qzr::process::walkProcesses;
using qzr::test::fixture;
using qzr::test::ProcRoot;
using qzr::test::Record;
using qzr::test::TempDir;
using qzr::test::TraceCapture;
using namespace std::string_literals;

// One process as the visitor saw it.
struct Seen {
  // Strings, not pointers, so that == compares contents; a null pointer from the library arrives
  // here as "(null)", which keeps it apart from an empty string.
  std::string name, basename, arguments, terminal, status;
  char state;
  int32_t ppid, uid, euid, gid, egid, memUsed;
  float procTime;
  // The defaulted == compares every field, procTime as an exact float, and the map comparisons of
  // the walk test rely on it.
  bool operator==(const Seen&) const = default;
};

// Lets gtest print a Seen when a comparison fails, with the fields in declaration order and split
// by bars.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.name << "|" << s.basename << "|" << s.arguments << "|" << s.terminal
            << "|" << s.status << "|" << s.state << "|" << s.ppid << "|" << s.uid << "|" << s.euid
            << "|" << s.gid << "|" << s.egid << "|" << s.memUsed << "|" << s.procTime << "}";
}

// Copies one visit into owned strings so it can still be compared after the walk has moved on to
// the next process.
Seen seen(const ProcessValues& v) {
  auto s = [](const char* p) { return p ? std::string(p) : "(null)"; };
  return Seen{s(v.name), s(v.basename), s(v.arguments), s(v.terminal), s(v.status), v.state,
              v.ppid,    v.uid,         v.euid,         v.gid,         v.egid,     v.memUsed,
              v.procTime};
}

// The context handed to walkProcesses as a void pointer, which visit casts back; it keeps each
// process by PID and, apart from that, the order of the visits.
struct Collector {
  std::map<int32_t, Seen> processes;
  std::vector<int32_t> order;
  int stopAfter = -1;  // end the walk after this many processes

  // The result tells the walk whether to go on: with stopAfter 1 the first visit leaves
  // order.size() at 1, 1 < 1 is false and the walk ends; with -1 it always goes on.
  static bool visit(void* context, const ProcessValues& v) {
    auto& c = *static_cast<Collector*>(context);
    // emplace keeps the first Seen if a PID came twice while order still grows, so a repeat shows
    // up as a difference in size.
    c.processes.emplace(v.pid, seen(v));
    c.order.push_back(v.pid);
    return c.stopAfter < 0 || static_cast<int>(c.order.size()) < c.stopAfter;
  }
};

using qzr::test::ProcessTree;

// Counts the descriptors of the test process itself, not of the fixture; the iterator holds one of
// its own while counting, the same before and after the walk, so the difference stays zero when
// the walk closes its directory.
int openDescriptors() {
  int n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
       it != std::filesystem::directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

// The PID a record is about: the number after "/proc/" or "PID ", or -1.
int32_t pidOf(const std::string& text) {
  // "/proc/" is tried first, so a text naming both takes the path's number; std::stoi reads the
  // leading digits, "/proc/600/cmdline" giving 600 and "PID 1: name" giving 1.
  for (const char* key : {"/proc/", "PID "}) {
    auto at = text.find(key);
    if (at != std::string::npos) return std::stoi(text.substr(at + std::strlen(key)));
  }
  return -1;
}

// The records of a walk by process; a record that names none (the tick figures) goes with the
// next one that does.
std::map<int32_t, std::vector<std::string>> byProcess(const std::vector<Record>& recs) {
  std::map<int32_t, std::vector<std::string>> out;
  std::vector<std::string> waiting;
  // Each record waits until one naming a PID arrives, and then all waiting ones join that PID's
  // list in order: for PID 1 the tick record and the summary form a list of two.
  for (const Record& r : recs) {
    waiting.push_back(std::to_string(r.level) + " " + r.component + " " + r.function + ": " +
                      r.text);
    int32_t pid = pidOf(r.text);
    if (pid < 0) continue;
    auto& list = out[pid];
    list.insert(list.end(), waiting.begin(), waiting.end());
    waiting.clear();
  }
  // A record still waiting at the end named no process after it; the test fails rather than drop
  // it.
  EXPECT_TRUE(waiting.empty());
  return out;
}

TEST(Walk, EveryReadableProcessWithItsValues) {
  // A fixture /proc tree; while root lives the walk reads it, and the expected records below still
  // name plain /proc paths.
  ProcessTree tree;
  ProcRoot root(tree.path());
  TraceCapture capture;
  Collector c;
  // The fixture's /proc/stat and /proc/uptime: 1000 ticks, 512 seconds.
  ASSERT_EQ(walkProcesses(getSystemUptime(), getSystemJiffies(), Collector::visit, &c), 0);
  // procTime is (utime + stime) / jiffies * uptime: PID 1 has 150 + 50 = 200 ticks, 200 / 1000 *
  // 512000 = 102400; PID 2 has 3 ticks, giving 1536; 315 has 50, giving 25600; 600 has no stat
  // file and gets -1.
  const std::map<int32_t, Seen> want = {
      {1, {"/sbin/init splash", "init", "/sbin/init splash", "/dev/null", "Waiting", 'S', 0, 0, 0,
           0, 0, 168940, 102400.0f}},
      {2, {"kthreadd", "kthreadd", "", "", "Waiting", 'S', 0, 0, 0, 0, 0, 0, 1536.0f}},
      {315, {"defunct", "defunct", "", "", "Zombie", 'Z', 1, 1000, 1000, 1000, 1000, 0, 25600.0f}},
      {400, {"./a b) (c", "a b) (c", "./a b) (c", "/dev/pts/3", "Running", 'R', 1, 1000, 1000,
             100, 100, 9000, 5120.0f}},
      {401, {"./odd --flag \xff\xfe caf\xc3\xa9 \xf0\x9f\x98\x80", "odd",
             "./odd --flag \xff\xfe caf\xc3\xa9 \xf0\x9f\x98\x80", "/tmp/out \xff.log", "Stopped",
             'T', 1, 1001, 0, 2002, 5, 2000, 0.0f}},
      {600, {"leaving", "leaving", "leaving", "", "Waiting", 'S', 1, 1000, 1000, 1000, 1000, 4000,
             -1.0f}},
  };
  // The map also shows which directories became processes: exactly these six PIDs.
  EXPECT_EQ(c.processes, want);

  // self, thread-self, net, sys, 1a and 4294967297 (no PID: beyond 32 bits, it must not be read
  // as process 1) are passed over without a record; 500 went away before its status file was
  // read, 600 right after it.
  const std::string process = "2 "s + kProcessSite.component + " " + kGetProcessesName + ": ";
  // A record of the library's own component, as byProcess shows it.
  auto own = [](int level, const std::string& rest) {
    return std::to_string(level) + " " + kSite.component + " " + rest;
  };
  // Within a process the records come in reading order: command line, terminal, processor time,
  // then the level 2 summary of the walk's own site; 500 has only the status failure and no
  // summary, as it was never visited.
  const std::map<int32_t, std::vector<std::string>> records = {
      {1,
       {own(3, "getProcessTime: utime: 150, stime: 50, jiffies: 1000, uptime: 512000"),
        process + "PID 1: name: /sbin/init splash, basename: init, arguments: /sbin/init splash, "
                  "status: Waiting, PPID: 0, UID: 0, EUID: 0, GID: 0, EGID: 0, memUsed: 168940, "
                  "procTime: 102400.000000, terminal: /dev/null"}},
      {2,
       {own(3, "getTerminal: Could not read the link /proc/2/fd/2.  Returning an empty "
                "string."),
        own(3, "getProcessTime: utime: 0, stime: 3, jiffies: 1000, uptime: 512000"),
        process + "PID 2: name: kthreadd, basename: kthreadd, arguments: , status: Waiting, PPID: "
                  "0, UID: 0, EUID: 0, GID: 0, EGID: 0, memUsed: 0, procTime: 1536.000000, "
                  "terminal: "}},
      {315,
       {own(3, "getTerminal: Could not read the link /proc/315/fd/2.  Returning an empty "
                "string."),
        own(3, "getProcessTime: utime: 40, stime: 10, jiffies: 1000, uptime: 512000"),
        process + "PID 315: name: defunct, basename: defunct, arguments: , status: Zombie, PPID: "
                  "1, UID: 1000, EUID: 1000, GID: 1000, EGID: 1000, memUsed: 0, procTime: "
                  "25600.000000, terminal: "}},
      {400,
       {own(3, "getProcessTime: utime: 7, stime: 3, jiffies: 1000, uptime: 512000"),
        process + "PID 400: name: ./a b) (c, basename: a b) (c, arguments: ./a b) (c, status: "
                  "Running, PPID: 1, UID: 1000, EUID: 1000, GID: 100, EGID: 100, memUsed: 9000, "
                  "procTime: 5120.000000, terminal: /dev/pts/3"}},
      {401,
       {own(3, "getProcessTime: utime: 0, stime: 0, jiffies: 1000, uptime: 512000"),
        process + "PID 401: name: ./odd --flag \xff\xfe caf\xc3\xa9 \xf0\x9f\x98\x80, basename: "
                  "odd, arguments: ./odd --flag \xff\xfe caf\xc3\xa9 \xf0\x9f\x98\x80, status: "
                  "Stopped, PPID: 1, UID: 1001, EUID: 0, GID: 2002, EGID: 5, memUsed: 2000, "
                  "procTime: 0.000000, terminal: /tmp/out \xff.log"}},
      {500, {own(0, "getData: Failed to open: /proc/500/status.  Returning -1.")}},
      {600,
       {own(0, "getCmdLine: Failed to open /proc/600/cmdline.  Returning NULL."),
        own(3, "getTerminal: Could not read the link /proc/600/fd/2.  Returning an empty "
                "string."),
        own(0, "getProcessTime: Failed to open /proc/600/stat.  Returning -1."),
        process + "PID 600: name: leaving, basename: leaving, arguments: leaving, status: "
                  "Waiting, PPID: 1, UID: 1000, EUID: 1000, GID: 1000, EGID: 1000, memUsed: "
                  "4000, procTime: -1.000000, terminal: "}},
  };
  EXPECT_EQ(byProcess(capture.records()), records);
  // Every record, those of the walk's own component too, carries the library's source path and the
  // context "none".
  for (const Record& r : capture.records()) {
    EXPECT_EQ(r.sourcePath, kSite.sourcePath);
    EXPECT_EQ(r.context, "none");
  }
}

TEST(Walk, WithoutSystemFiguresEveryProcessTimeIsMinusOne) {
  ProcessTree tree;
  // Without /proc/stat getSystemJiffies gives 0, and getProcessTime, given a zero figure, answers
  // -1, yet every process is still visited.
  std::filesystem::remove(tree.path() + "/proc/stat");
  ProcRoot root(tree.path());
  Collector c;
  ASSERT_EQ(walkProcesses(getSystemUptime(), getSystemJiffies(), Collector::visit, &c), 0);
  // The same six processes as the full walk.
  ASSERT_EQ(c.processes.size(), 6u);
  for (const auto& [pid, s] : c.processes) EXPECT_EQ(s.procTime, -1.0f) << pid;
}

// The walk reuses one set of value places; a process whose status file lacks lines must not
// show the values of the process read before it.
TEST(ReadProcess, EveryProcessStartsFromDefinedValues) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  // PID 700 gets the empty command line of kernel thread 2.
  std::filesystem::create_directory(tree.path() + "/proc/700");
  std::filesystem::copy_file(tree.path() + "/proc/2/cmdline", tree.path() + "/proc/700/cmdline");
  // Nothing but the name: no state, parent, owner or size.
  std::ofstream(tree.path() + "/proc/700/status") << "Name:\tbare\n";
  ProcessValues v;
  // 401 first, so v holds non-zero values before the bare process: state 'T', owner 1001 and so
  // on.
  ASSERT_TRUE(readProcess(401, 512000, 1000, v));
  ASSERT_TRUE(readProcess(700, 512000, 1000, v));
  // Each place the status file does not fill is reset: state 0, which getStatus calls Unsupported,
  // ids and size 0, and procTime -1 since 700 has no stat file.
  EXPECT_EQ(seen(v), (Seen{"bare", "bare", "", "", "Unsupported", 0, 0, 0, 0, 0, 0, 0, -1.0f}));
  EXPECT_EQ(v.pid, 700);
  // 1 has a VmSize of 168940; reading 2 after it must not keep that figure, unlike getData, which
  // leaves the caller's value in place.
  ASSERT_TRUE(readProcess(1, 512000, 1000, v));
  ASSERT_TRUE(readProcess(2, 512000, 1000, v));
  EXPECT_EQ(v.memUsed, 0);  // a kernel thread has no VmSize: line
  // 500 has no status file, so the read fails.
  EXPECT_FALSE(readProcess(500, 512000, 1000, v));
}

TEST(Walk, VisitorEndsItAndTheDirectoryIsClosed) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  // Counted before the walk, to compare with the count after it.
  const int before = openDescriptors();
  Collector c;
  c.stopAfter = 1;
  // 1 here, against 0 for a walk that runs to its end and -1 when /proc cannot be opened.
  EXPECT_EQ(walkProcesses(512000, 1000, Collector::visit, &c), 1);
  EXPECT_EQ(c.order.size(), 1u);
  EXPECT_EQ(openDescriptors(), before);
}

TEST(Walk, NoProcDirectory) {
  // An empty directory, so there is no proc directory to open.
  TempDir dir;
  ProcRoot root(dir.path());
  TraceCapture capture;
  Collector c;
  EXPECT_EQ(walkProcesses(512000, 1000, Collector::visit, &c), -1);
  EXPECT_TRUE(c.processes.empty());
  // The single record of this case, level 0, from the walk's own function.
  std::vector<Record> want = {Record{0, kSite.component, kSite.sourcePath, kGetProcessesName,
                                     "none", "Failed to open %s.  Returning NULL",
                                     "Failed to open /proc.  Returning NULL"}};
  EXPECT_EQ(capture.records(), want);
}

}  // namespace
