// The process library's readers: one process's command line, status file, descriptor-2 link and
// stat line, the system-wide tick total and uptime, and the walk over /proc. Plain C++ without
// JNI; the Java face lives in QZRProcessJni.cpp.
//
// Files are read through the /proc seam with the support readers, never through a stream: a
// walk reads four files for every process, and the stream's buffer allocation would cost as much
// as the reading itself.
#include "QZRProcess.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>

#include "alloc.h"
#include "file_reader.h"
#include "libQZRProcess.h"
#include "line_reader.h"
#include "procfs.h"
#include "scan.h"
#include "tokenizer.h"

using qzr::process::kCmdLineFirstRead;
using qzr::process::kSite;

namespace {

constexpr std::size_t kPathSize = 4096;
constexpr std::size_t kLineSize = 1024;  // a longer line arrives in pieces, each read as a line
constexpr std::size_t kStatSize = 4096;
constexpr std::size_t kCmdLineStep = 256;

// A directory stream closed at the end of its scope.
class Dir {
 public:
  explicit Dir(DIR* d) : d_(d) {}
  ~Dir() {
    if (d_) ::closedir(d_);
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  DIR* get() const { return d_; }

 private:
  DIR* d_;
};

void formatPath(char (&path)[kPathSize], const char* format, int32_t pid) {
  std::snprintf(path, sizeof path, format, static_cast<int>(pid));
}

// An ID keeps its 32 bits: the kernel prints them unsigned, Java holds them in an int.
int32_t idBits(long long v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// The memory figure saturates instead: a size past 2^31 - 1 kB must not turn negative.
int32_t saturated(long long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Reads up to two numbers after a key, as "Key:\t%d\t%d" does (the tabs match any white space);
// returns how many were read.
int scanAfterKey(const char* line, std::size_t keyLength, long long* values, int count) {
  const char* p = line + keyLength;
  int got = 0;
  while (got < count && qzr::scan::signedNumber(p, values[got])) ++got;
  return got;
}

// The status name from a "Name:" line: the key up to the first tab is dropped, the rest is split
// at blanks only (tabs stay inside pieces, empty pieces vanish), the pieces are joined with one
// blank each, and the result is cut at its first newline. A line without a tab gives an empty
// name. The result is never longer than the line.
void buildName(const char* line, char* out, std::size_t size) {
  out[0] = '\0';
  const char* tab = std::strchr(line, '\t');
  if (!tab) return;
  static constexpr qzr::text::Separators kBlank{" "};
  std::size_t n = 0;
  std::string_view rest(tab + 1);
  for (;;) {
    const std::string_view piece = qzr::text::nextWord(rest, kBlank);
    if (piece.empty()) break;
    if (n > 0 && n + 1 < size) out[n++] = ' ';
    const std::size_t len = std::min(piece.size(), size - 1 - n);
    std::memcpy(out + n, piece.data(), len);
    n += len;
  }
  out[n] = '\0';
  if (char* nl = std::strchr(out, '\n')) *nl = '\0';
}

// The sum of the four tick counters, saturated at 2^64 - 1: a wrapped total would look like a
// small, plausible one.
uint64_t saturatedSum(const unsigned long long (&counters)[4]) {
  uint64_t total = 0;
  for (unsigned long long c : counters) {
    total = c > UINT64_MAX - total ? UINT64_MAX : total + c;
  }
  return total;
}

// Whole seconds in milliseconds, saturated at 2^64 - 1.
uint64_t saturatedMilliseconds(unsigned long long seconds) {
  return seconds > UINT64_MAX / 1000 ? UINT64_MAX : seconds * 1000;
}

// A copy of s (null for a null s); a copy that cannot be allocated marks outOfMemory.
char* copyOf(const char* s, bool& outOfMemory) {
  if (!s) return nullptr;
  char* copy = qzr::mem::duplicate(s);
  if (!copy) outOfMemory = true;
  return copy;
}

// Hands an owned string to an out place, or releases it when there is no place.
void give(char** place, char* s) {
  if (place) {
    *place = s;
  } else {
    std::free(s);
  }
}

}  // namespace

// Turns the NUL separators of a command line into blanks, in place: inside an argument a NUL
// ends it; after one, more NULs are skipped and the next byte starts a new argument after one
// blank. The text never grows (a blank takes the place of the NULs before it), so it is joined
// where it was read. Returns its new length, at which it is NUL-terminated.
static std::size_t joinArguments(char* bytes, std::size_t size) {
  std::size_t length = 0;
  bool afterSeparator = false;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    if (c == '\0') {
      afterSeparator = true;
      continue;
    }
    if (afterSeparator) {
      bytes[length++] = ' ';
      afterSeparator = false;
    }
    bytes[length++] = c;
  }
  bytes[length] = '\0';
  return length;
}

// Reads /proc/<pid>/cmdline into `file` (whose buffer is kept for the next call) and returns its
// arguments joined with blanks, as an owned string. The string is sized in steps of 256
// characters, as it has always been: the smallest step that holds the text and its terminator
// with a character to spare. Null when the file cannot be opened or read, or memory runs out;
// each of these writes its record (under getCmdLine's name), and running out of memory also
// marks *noMemory when it is given.
static char* readCmdLine(int32_t pid, qzr::WholeFile& file, bool* noMemory) {
  static constexpr const char* kName = "getCmdLine";
  char path[kPathSize];
  formatPath(path, "/proc/%d/cmdline", pid);
  const qzr::ReadResult read = file.read(path);
  const int readErrno = errno;
  if (read == qzr::ReadResult::cannotOpen) {
    QZR_TRACE_AS(kSite, kName, 0, "Failed to open %s.  Returning NULL.", path);
    return nullptr;
  }
  if (read == qzr::ReadResult::noMemory) {
    QZR_TRACE_AS(kSite, kName, 0, "Could not allocate %ld bytes.  Returning NULL.",
                 static_cast<long>(file.failedSize()));
    if (noMemory) *noMemory = true;
    return nullptr;
  }
  const std::size_t length = joinArguments(file.data(), file.size());
  if (read == qzr::ReadResult::readError) {
    // The bytes before the error are joined all the same: the record shows them.
    QZR_TRACE_AS(kSite, kName, 0,
                 "Error %d reading file %s after reading characters: %s.  Returning NULL.",
                 readErrno, path, file.data());
    return nullptr;
  }
  const std::size_t capacity = ((length + 1) / kCmdLineStep + 1) * kCmdLineStep;
  char* joined = static_cast<char*>(qzr::mem::allocate(capacity + 1));
  if (!joined) {
    QZR_TRACE_AS(kSite, kName, 0, "Could not allocate %ld bytes.  Returning NULL.",
                 static_cast<long>(capacity + 1));
    if (noMemory) *noMemory = true;
    return nullptr;
  }
  std::memcpy(joined, file.data(), length + 1);
  return joined;
}

extern "C" JNIEXPORT char* getCmdLine(int32_t pid) {
  qzr::WholeFile file(kCmdLineFirstRead);
  return readCmdLine(pid, file, nullptr);
}

extern "C" JNIEXPORT char* extractArgument(const char* str, int32_t which) {
  if (!str || (which != 0 && which != 1)) return nullptr;
  const char* blank = std::strchr(str, ' ');
  const char* start;
  std::size_t length;
  std::size_t size;
  if (which == 0) {
    start = str;
    length = blank ? static_cast<std::size_t>(blank - str) : std::strlen(str);
    size = blank ? length + 1 : length + 2;  // a piece running to the end gets a spare zero
  } else {
    if (!blank) return nullptr;
    start = blank + 1;
    length = std::strlen(start);
    size = length + 2;
  }
  char* out = static_cast<char*>(qzr::mem::allocateZeroed(size, 1));
  if (!out) {
    QZR_TRACE_AS(kSite, "extractArgument", 0, "Could not allocate %d bytes.  Returning NULL",
                 static_cast<int>(size));
    return nullptr;
  }
  std::memcpy(out, start, length);
  return out;
}

// Reads the /proc/<pid>/fd/2 link. An unreadable link gives an empty string with a detail
// record; null only when the copy cannot be allocated, with its record (under getTerminal's
// name), and then *noMemory is marked when it is given.
static char* readTerminal(int32_t pid, bool* noMemory) {
  static constexpr const char* kName = "getTerminal";
  char path[kPathSize];
  formatPath(path, "/proc/%d/fd/2", pid);
  char target[kPathSize];
  ssize_t n = qzr::procfs::readlink(path, target, sizeof target - 1);
  if (n < 0) {
    QZR_TRACE_AS(kSite, kName, 3, "Could not read the link %s.  Returning an empty string.", path);
    n = 0;
  }
  target[n] = '\0';
  char* copy = qzr::mem::duplicate(target, static_cast<std::size_t>(n));
  if (!copy) {
    QZR_TRACE_AS(kSite, kName, 0, "Could not allocate %ld bytes.  Returning NULL.",
                 static_cast<long>(n) + 1);
    if (noMemory) *noMemory = true;
  }
  return copy;
}

extern "C" JNIEXPORT char* getTerminal(int32_t pid) { return readTerminal(pid, nullptr); }

// Scans the status file line by line; of the keys below only the first that starts a line
// counts for it. Then the command line and the descriptor-2 link are read. A string that cannot
// be allocated takes the fallback getData gives it (the status name, or null where even that
// copy fails) and marks *noMemory when it is given, so the walk can tell a short answer apart.
static int32_t readData(int32_t pid, char** name, char** basename, char** arguments,
                        char** terminal, char* state, int32_t* ppid, int32_t* uid, int32_t* gid,
                        int32_t* euid, int32_t* egid, int32_t* memUsed, qzr::WholeFile& cmdLine,
                        bool* noMemory) {
  char path[kPathSize];
  formatPath(path, "/proc/%d/status", pid);
  qzr::LineReader reader(path);
  if (!reader.isOpen()) {
    QZR_TRACE_AS(kSite, "getData", 0, "Failed to open: %s.  Returning -1.", path);
    return -1;
  }
  char processName[kLineSize] = "";
  char line[kLineSize];
  while (reader.next(line, sizeof line)) {
    long long v[2];
    if (std::strncmp(line, "Uid:", 4) == 0) {
      int got = scanAfterKey(line, 4, v, 2);
      if (got >= 1 && uid) *uid = idBits(v[0]);
      if (got >= 2 && euid) *euid = idBits(v[1]);
    } else if (std::strncmp(line, "Gid:", 4) == 0) {
      int got = scanAfterKey(line, 4, v, 2);
      if (got >= 1 && gid) *gid = idBits(v[0]);
      if (got >= 2 && egid) *egid = idBits(v[1]);
    } else if (std::strncmp(line, "Name:", 5) == 0) {
      buildName(line, processName, sizeof processName);
    } else if (std::strncmp(line, "PPid:", 5) == 0) {
      if (scanAfterKey(line, 5, v, 1) == 1 && ppid) *ppid = idBits(v[0]);
    } else if (std::strncmp(line, "VmSize:", 7) == 0) {
      if (scanAfterKey(line, 7, v, 1) == 1 && memUsed) *memUsed = saturated(v[0]);
    } else if (std::strncmp(line, "State:", 6) == 0) {
      // The letter is the first character after the white space; the word after it, the
      // state's name in parentheses, is not needed.
      const char* p = qzr::scan::skipSpace(line + 6);
      if (*p && state) *state = *p;
    }
  }
  reader.close();

  bool outOfMemory = false;
  char* args = readCmdLine(pid, cmdLine, &outOfMemory);
  if (!args) args = copyOf(processName, outOfMemory);
  char* display = copyOf(args, outOfMemory);
  if (!display || !*display) {
    std::free(display);
    display = copyOf(processName, outOfMemory);
  }
  give(name, display);
  give(basename, copyOf(processName, outOfMemory));
  give(arguments, args);
  give(terminal, readTerminal(pid, &outOfMemory));
  if (outOfMemory && noMemory) *noMemory = true;
  return 0;
}

extern "C" JNIEXPORT int32_t getData(int32_t pid, char** name, char** basename, char** arguments,
                           char** terminal, char* state, int32_t* ppid, int32_t* uid,
                           int32_t* gid, int32_t* euid, int32_t* egid, int32_t* memUsed) {
  qzr::WholeFile cmdLine(kCmdLineFirstRead);
  return readData(pid, name, basename, arguments, terminal, state, ppid, uid, gid, euid, egid,
                  memUsed, cmdLine, nullptr);
}

extern "C" JNIEXPORT const char* getStatus(int state) {
  switch (static_cast<unsigned char>(state)) {
    case 'D':
    case 'S':
      return "Waiting";
    case 'R':
      return "Running";
    case 'T':
      return "Stopped";
    case 'W':
      return "Ready";
    case 'Z':
      return "Zombie";
    default:
      return "Unsupported";
  }
}

// The last aggregate "cpu " line decides; the per-processor lines (cpu0, ...) do not match. Its
// numbers are read as "%llu" reads them. A short line sets only the counters it has: the others
// keep what an earlier "cpu " line gave them.
extern "C" JNIEXPORT uint64_t getSystemJiffies(void) {
  const char* const file = "/proc/stat";
  unsigned long long counters[4] = {0, 0, 0, 0};
  uint64_t total = 0;
  qzr::LineReader reader(file);
  if (!reader.isOpen()) {
    QZR_TRACE_AS(kSite, "getSystemJiffies", 0, "Failed to open %s.  Returning 0.", file);
    return 0;
  }
  char line[kLineSize];
  while (reader.next(line, sizeof line)) {
    if (std::strncmp(line, "cpu ", 4) != 0) continue;
    const char* p = line + 3;
    for (unsigned long long& c : counters) {
      if (!qzr::scan::unsignedNumber(p, c)) break;
    }
    total = saturatedSum(counters);
  }
  reader.close();
  if (total == 0) {
    QZR_TRACE_AS(kSite, "getSystemJiffies", 0, "No cpu line was found in %s.  Returning 0.", file);
  }
  return total;
}

// The digits before the decimal point of the first figure of the first line, read as "%llu"
// reads them, times 1000.
extern "C" JNIEXPORT uint64_t getSystemUptime(void) {
  const char* const file = "/proc/uptime";
  uint64_t result = 0;
  qzr::LineReader reader(file);
  if (!reader.isOpen()) {
    QZR_TRACE_AS(kSite, "getSystemUptime", 0, "Failed to open %s.  Returning 0.", file);
    return 0;
  }
  char line[kLineSize];
  if (reader.next(line, sizeof line)) {
    const char* p = line;
    unsigned long long seconds = 0;
    if (qzr::scan::unsignedNumber(p, seconds)) result = saturatedMilliseconds(seconds);
  }
  reader.close();
  if (result == 0) {
    QZR_TRACE_AS(kSite, "getSystemUptime", 0,
                 "No uptime line was found in /proc/uptime.  Returning 0.");
  }
  return result;
}

// Fields 14 and 15 of the stat line are the user and system ticks. The command name in field 2
// is in parentheses and may itself hold blanks and parentheses, so the fields are counted from
// the last ")" of the line; fields 4 to 15 are read as "%lu" and "%llu" read them. An empty stat
// file, a line cut short or a read error gives -1.0.
extern "C" JNIEXPORT float getProcessTime(int32_t pid, uint64_t uptime, uint64_t jiffies) {
  if (uptime == 0 || jiffies == 0) {
    QZR_TRACE_AS(kSite, "getProcessTime", 0, "getUptime() failed.  Returning -1.");
    return -1.0f;
  }
  char path[kPathSize];
  formatPath(path, "/proc/%d/stat", pid);
  char buf[kStatSize];
  std::size_t n = 0;
  const qzr::ReadResult read = qzr::readFileInto(path, buf, sizeof buf, &n);
  if (read == qzr::ReadResult::cannotOpen) {
    QZR_TRACE_AS(kSite, "getProcessTime", 0, "Failed to open %s.  Returning -1.", path);
    return -1.0f;
  }
  bool ok = false;
  unsigned long long utime = 0, stime = 0;
  if (read == qzr::ReadResult::ok && n > 0) {
    if (const char* close = std::strrchr(buf, ')')) {
      const char* p = qzr::scan::skipSpace(close + 1);
      ok = *p != '\0';  // field 3, the state letter
      if (ok) ++p;
      for (int field = 4; ok && field <= 13; ++field) {
        unsigned long long ignored;
        ok = qzr::scan::unsignedNumber(p, ignored);
      }
      ok = ok && qzr::scan::unsignedNumber(p, utime) && qzr::scan::unsignedNumber(p, stime);
    }
  }
  if (!ok) {
    QZR_TRACE_AS(kSite, "getProcessTime", 0,
                 "Could not read the processor times from %s.  Returning -1.", path);
    return -1.0f;
  }
  // Each figure is made a float on its own and the arithmetic stays in single precision, in
  // this order: the sum, its share of the tick total, then times the uptime.
  const float sum = static_cast<float>(utime) + static_cast<float>(stime);
  const float share = sum / static_cast<float>(jiffies);
  // Only absurd figures (ticks near 2^64 over a tick total of a few) pass the float range: the
  // answer then saturates rather than turning infinite.
  const float result = std::min(share * static_cast<float>(uptime), FLT_MAX);
  QZR_TRACE_AS(kSite, "getProcessTime", 3, "utime: %llu, stime: %llu, jiffies: %llu, uptime: %llu",
               utime, stime, static_cast<unsigned long long>(jiffies),
               static_cast<unsigned long long>(uptime));
  return result;
}

namespace qzr::process {

void ProcessValues::reset() {
  std::free(name);
  std::free(basename);
  std::free(arguments);
  std::free(terminal);
  name = basename = arguments = terminal = nullptr;
  pid = 0;
  state = 0;
  ppid = uid = gid = euid = egid = memUsed = 0;
  status = nullptr;
  procTime = -1.0f;
}

bool readProcess(int32_t pid, uint64_t uptime, uint64_t jiffies, ProcessValues& v,
                 bool* noMemory) {
  v.reset();
  v.pid = pid;
  bool shortOfMemory = false;
  if (readData(pid, &v.name, &v.basename, &v.arguments, &v.terminal, &v.state, &v.ppid, &v.uid,
               &v.gid, &v.euid, &v.egid, &v.memUsed, v.cmdLineBuffer, &shortOfMemory) != 0) {
    return false;
  }
  if (shortOfMemory) {
    v.reset();
    if (noMemory) *noMemory = true;
    return false;
  }
  v.status = getStatus(v.state);
  v.procTime = getProcessTime(pid, uptime, jiffies);
  return true;
}

namespace {

// The PID an entry of /proc names: the whole name must be a decimal number, as strtol reads it,
// within the range of a PID. "." and ".." and every other name that is not one are skipped.
bool entryPid(const char* entry, int32_t& pid) {
  std::string_view name(entry);
  long long v;
  if (!qzr::scan::signedNumber(name, v) || !name.empty() || v <= 0 || v > INT32_MAX) return false;
  pid = static_cast<int32_t>(v);
  return true;
}

const char* orEmpty(const char* s) { return s ? s : ""; }

}  // namespace

int walkProcesses(uint64_t uptime, uint64_t jiffies, Visitor visit, void* context) {
  Dir dir(procfs::opendir("/proc"));
  if (!dir.get()) {
    QZR_TRACE_AS(kSite, kGetProcessesName, 0, "Failed to open %s.  Returning NULL", "/proc");
    return -1;
  }
  ProcessValues v;
  while (const dirent* entry = ::readdir(dir.get())) {
    int32_t pid;
    if (!entryPid(entry->d_name, pid)) continue;
    bool noMemory = false;
    if (!readProcess(pid, uptime, jiffies, v, &noMemory)) {
      if (noMemory) return -2;
      continue;
    }
    QZR_TRACE_AS(kProcessSite, kGetProcessesName, 2,
                 "PID %d: name: %s, basename: %s, arguments: %s, status: %s, PPID: %d, UID: %d, EUID: %d, GID: %d, EGID: %d, memUsed: %d, procTime: %f, terminal: %s",
                 v.pid, orEmpty(v.name), orEmpty(v.basename), orEmpty(v.arguments),
                 orEmpty(v.status), v.ppid, v.uid, v.euid, v.gid, v.egid, v.memUsed,
                 static_cast<double>(v.procTime), orEmpty(v.terminal));
    if (!visit(context, v)) return 1;
  }
  return 0;
}

}  // namespace qzr::process
