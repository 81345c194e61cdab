// Reading side of the process library: one process's files under /proc (command line, status
// file, descriptor-2 link, stat line), the system's tick total and uptime, and the walk over the
// process directories that the Java face turns into ProcData objects.
//
// The plain functions are exported under these C names. Every string they hand out is allocated
// with malloc and owned by the caller, who releases it with free; the status words of getStatus
// are constants.
#ifndef QZR_PROCESS_H
#define QZR_PROCESS_H

#include <cstddef>
#include <cstdint>

#include "file_reader.h"

extern "C" {

// The command line of /proc/<pid>/cmdline with each run of NUL separators between arguments
// turned into one blank (NULs at the end add nothing, NULs at the start give one leading blank).
// An empty file gives an empty string; null when the file cannot be opened or read.
char* getCmdLine(int32_t pid);

// Piece 0 of str is the text before its first blank (all of it without a blank); piece 1 is
// everything after that blank. Null for a missing piece, any other `which`, or a null str.
char* extractArgument(const char* str, int32_t which);

// The target of the /proc/<pid>/fd/2 link, or an empty string when it cannot be read; null only
// when memory runs out (with a level 0 record).
char* getTerminal(int32_t pid);

// Reads /proc/<pid>/status into the places given: the display name (the command line, or the
// status name when that is empty), the status name, the command line, the descriptor-2 target,
// the state letter, the parent and the real and effective user and group IDs, and the "VmSize:"
// figure in kilobytes. A number or state whose line is missing keeps what the caller put there.
// Returns 0, or -1 when the status file cannot be opened (nothing is written then). When memory
// runs out a string takes its fallback: the command line the status name, a copy that cannot be
// made null (the readers it calls write their records; the copies write none).
int32_t getData(int32_t pid, char** name, char** basename, char** arguments, char** terminal,
                char* state, int32_t* ppid, int32_t* uid, int32_t* gid, int32_t* euid,
                int32_t* egid, int32_t* memUsed);

// The status word of a state letter: Running, Waiting, Stopped, Ready, Zombie or Unsupported.
const char* getStatus(int state);

// Sum of the user, nice, system and idle ticks of the aggregate "cpu " line of /proc/stat,
// saturated at 2^64 - 1; 0 when there is none.
uint64_t getSystemJiffies(void);

// Whole seconds since boot from /proc/uptime, in milliseconds (saturated at 2^64 - 1); 0 when
// unknown or below a second.
uint64_t getSystemUptime(void);

// The process's user plus system ticks over the tick total, times the uptime, worked out in
// single precision in that order (a result past the float range saturates at FLT_MAX); -1.0 when
// it cannot be worked out.
float getProcessTime(int32_t pid, uint64_t uptime, uint64_t jiffies);
}

namespace qzr::process {

// The buffer a command line file is first read into; most command lines fit, a longer one
// doubles it.
inline constexpr std::size_t kCmdLineFirstRead = 4096;

// The values of one process as the walk hands them on. The strings are owned (malloc) and
// released when the values are reset or destroyed.
struct ProcessValues {
  int32_t pid = 0;
  char* name = nullptr;
  char* basename = nullptr;
  char* arguments = nullptr;
  char* terminal = nullptr;
  char state = 0;
  int32_t ppid = 0, uid = 0, gid = 0, euid = 0, egid = 0, memUsed = 0;
  const char* status = nullptr;
  float procTime = -1.0f;
  // The command line file is read into this buffer, kept from one process to the next (a reset
  // leaves it), so that a walk reads every process's command line into one buffer.
  WholeFile cmdLineBuffer{kCmdLineFirstRead};

  ProcessValues() = default;
  ~ProcessValues() { reset(); }
  ProcessValues(const ProcessValues&) = delete;
  ProcessValues& operator=(const ProcessValues&) = delete;

  // Releases the strings and sets every value back to its start (0 for the numbers).
  void reset();
};

// Reads one process into v, which starts from defined values whatever it held before. Returns
// false when the process cannot be read (its status file is gone; getData has traced that) or
// when one of its strings could not be allocated: then *noMemory is set, when given, and v
// holds nothing (the readers have written their records).
bool readProcess(int32_t pid, uint64_t uptime, uint64_t jiffies, ProcessValues& v,
                 bool* noMemory = nullptr);

// Called once per process; returning false ends the walk.
using Visitor = bool (*)(void* context, const ProcessValues& values);

// Walks the process directories of /proc in directory order and calls visit for every process
// that could be read, after writing its detail record. Returns 0 when the walk went through, 1
// when the visitor ended it, -1 when /proc cannot be opened, -2 when memory ran out while a
// process was read (its detail record is not written then; the reader's record is). The
// directory is closed on every path. Its records carry the name of the walk's Java method
// (kGetProcessesName).
int walkProcesses(uint64_t uptime, uint64_t jiffies, Visitor visit, void* context);

}  // namespace qzr::process

#endif
