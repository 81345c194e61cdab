// The process library's surface floor. getProcesses reads /proc/stat and /proc/uptime once, then
// for every process its status, cmdline and stat files and its descriptor-2 link, and makes
// what the surface asks for: one TreeMap in the caller's field, and per process an Integer, a
// ProcData, five strings, the fourteen setters and the put.
#include <jni.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "floor.h"

namespace {

// The state letter of the status file mapped to the surface's words; D and S both count as
// Waiting.
const char* statusWord(char state) {
  switch (state) {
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

// User, nice, system and idle ticks of the "cpu " line.
unsigned long long systemJiffies() {
  static surface::Buffer buf;
  if (!surface::readAll("/proc/stat", buf)) return 0;
  // Skips "cpu" at the very start of /proc/stat; number then skips the blanks, and four numbers
  // are summed: "cpu  10 20 30 40 ..." gives 100. An unreadable file gives 0.
  const char* p = buf.data + 3;
  unsigned long long total = 0;
  for (int i = 0; i < 4; ++i) total += static_cast<unsigned long long>(surface::number(p));
  return total;
}

// Whole seconds since boot, in milliseconds.
unsigned long long systemUptime() {
  static surface::Buffer buf;
  if (!surface::readAll("/proc/uptime", buf)) return 0;
  const char* p = buf.data;
  // number stops at the decimal point, so "1234.56 ..." gives 1234000.
  return static_cast<unsigned long long>(surface::number(p)) * 1000;
}

// Zeroed defaults, so a status file that lacks a line leaves that field zero or the name empty.
struct Process {
  char name[256] = "";
  char state = 0;
  jint ppid = 0, uid = 0, euid = 0, gid = 0, egid = 0, memUsed = 0;
};

// The lines of the status file the record needs.
bool readStatus(const char* path, surface::Buffer& buf, Process& p) {
  if (!surface::readAll(path, buf)) return false;
  for (const char* l = buf.data; *l; l = surface::nextLine(l)) {
    // Right for "Name:" and "PPid:"; the branches for longer labels set q again.
    const char* q = l + 5;
    if (std::strncmp(l, "Name:", 5) == 0) {
      while (*q == '\t' || *q == ' ') ++q;
      std::size_t n = std::strcspn(q, "\n");
      // The name runs up to the newline and is cut to 255 bytes to keep room for the NUL.
      if (n >= sizeof p.name) n = sizeof p.name - 1;
      std::memcpy(p.name, q, n);
      p.name[n] = '\0';
    } else if (std::strncmp(l, "State:", 6) == 0) {
      q = l + 6;
      while (*q == '\t' || *q == ' ') ++q;
      p.state = *q;
    } else if (std::strncmp(l, "PPid:", 5) == 0) {
      p.ppid = static_cast<jint>(surface::number(q));
    } else if (std::strncmp(l, "Uid:", 4) == 0) {
      // The Uid and Gid lines list the real ID first and the effective one second; the rest of
      // each line is not read.
      q = l + 4;
      p.uid = static_cast<jint>(surface::number(q));
      p.euid = static_cast<jint>(surface::number(q));
    } else if (std::strncmp(l, "Gid:", 4) == 0) {
      q = l + 4;
      p.gid = static_cast<jint>(surface::number(q));
      p.egid = static_cast<jint>(surface::number(q));
    } else if (std::strncmp(l, "VmSize:", 7) == 0) {
      q = l + 7;
      // Stored as the status file gives it, with no unit conversion.
      p.memUsed = static_cast<jint>(surface::number(q));
    }
  }
  return true;
}

// The command line with its NUL separators turned into blanks, the trailing ones dropped.
void readCmdline(const char* path, surface::Buffer& buf) {
  // On failure the buffer keeps its memory for later calls but reads as empty.
  if (!surface::readAll(path, buf)) {
    buf.size = 0;
    if (buf.data) buf.data[0] = '\0';
    return;
  }
  while (buf.size > 0 && buf.data[buf.size - 1] == '\0') --buf.size;
  for (std::size_t i = 0; i < buf.size; ++i) {
    if (buf.data[i] == '\0') buf.data[i] = ' ';
  }
  buf.data[buf.size] = '\0';
}

// User plus system ticks (fields 14 and 15 of the stat line) over the tick total, times the uptime.
float processTime(const char* path, surface::Buffer& buf, unsigned long long uptime,
                  unsigned long long jiffies) {
  if (!surface::readAll(path, buf)) return -1.0f;
  // The command name in parentheses may itself hold blanks or ')', so the search starts from the
  // last ')'.
  const char* p = std::strrchr(buf.data, ')');
  if (!p) return -1.0f;
  p += 3;  // ") S"
  // p now sits before field 4, so this consumes fields 4 to 13 and leaves utime and stime next.
  for (int field = 4; field <= 13; ++field) surface::number(p);
  const float utime = static_cast<float>(surface::number(p));
  const float stime = static_cast<float>(surface::number(p));
  // The process's share of all ticks scaled to the uptime: 30 user and 20 system ticks of 1000,
  // with 60000 ms uptime, give 3000.
  return (utime + stime) / static_cast<float>(jiffies) * static_cast<float>(uptime);
}

// The order matters: getProcesses calls set[i] by position, so set[0] is setPid and set[13]
// setMemUsed.
constexpr const char* kSetters[14][2] = {
    {"setPid", "(I)V"},
    {"setName", "(Ljava/lang/String;)V"},
    {"setBasename", "(Ljava/lang/String;)V"},
    {"setArguments", "(Ljava/lang/String;)V"},
    {"setTerminal", "(Ljava/lang/String;)V"},
    {"setStatus", "(Ljava/lang/String;)V"},
    {"setPpid", "(I)V"},
    {"setTty", "(I)V"},
    {"setUid", "(I)V"},
    {"setGid", "(I)V"},
    {"setEgid", "(I)V"},
    {"setEuid", "(I)V"},
    {"setPercentProcessorTime", "(F)V"},
    {"setMemUsed", "(I)V"},
};

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_halvex_zelmox_ep_providers_QZRProcess_getProcesses(JNIEnv* env,
                                                                                  jobject self) {
  // Read once per call and used for every process.
  const unsigned long long jiffies = systemJiffies();
  const unsigned long long uptime = systemUptime();

  jclass mapClass = env->FindClass("java/util/TreeMap");
  jobject map = env->NewObject(mapClass, env->GetMethodID(mapClass, "<init>", "()V"));
  jmethodID put = env->GetMethodID(mapClass, "put",
                                   "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
  jclass integerClass = env->FindClass("java/lang/Integer");
  jmethodID integerInit = env->GetMethodID(integerClass, "<init>", "(I)V");
  jclass selfClass = env->GetObjectClass(self);
  // The new map is put into the caller's processes field before it is filled.
  env->SetObjectField(self, env->GetFieldID(selfClass, "processes", "Ljava/util/TreeMap;"), map);
  jclass recordClass = env->FindClass("com/halvex/zelmox/ep/providers/ProcData");
  jmethodID recordInit = env->GetMethodID(recordClass, "<init>", "()V");
  jmethodID set[14];
  for (int s = 0; s < 14; ++s) set[s] = env->GetMethodID(recordClass, kSetters[s][0], kSetters[s][1]);

  // Static, so the memory read for one process is reused for the next and across calls.
  static surface::Buffer status, cmdline, stat;
  char path[64];
  char terminal[4096];
  DIR* dir = ::opendir("/proc");
  while (const dirent* e = ::readdir(dir)) {
    // Only entries starting with a digit 1 to 9 are taken as process directories; ".", "..",
    // "self" and the like fail this test.
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    const jint pid = static_cast<jint>(std::atoi(e->d_name));
    Process p;
    std::snprintf(path, sizeof path, "/proc/%d/status", pid);
    // A process whose status cannot be read, such as one that exited during the walk, is left out.
    if (!readStatus(path, status, p)) continue;
    std::snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
    readCmdline(path, cmdline);
    std::snprintf(path, sizeof path, "/proc/%d/fd/2", pid);
    ssize_t n = ::readlink(path, terminal, sizeof terminal - 1);
    // readlink writes no terminator and returns -1 on failure, so anything but a positive count
    // gives an empty string.
    terminal[n > 0 ? n : 0] = '\0';
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    const float time = processTime(path, stat, uptime, jiffies);
    const char* arguments = cmdline.data ? cmdline.data : "";

    jobject key = env->NewObject(integerClass, integerInit, pid);
    jobject record = env->NewObject(recordClass, recordInit);
    jobject previous = env->CallObjectMethod(map, put, key, record);
    // The full command line when there is one, else the name from the status file, as for a
    // process with an empty cmdline.
    jstring name = env->NewStringUTF(*arguments ? arguments : p.name);
    jstring basename = env->NewStringUTF(p.name);
    jstring args = env->NewStringUTF(arguments);
    jstring term = env->NewStringUTF(terminal);
    jstring word = env->NewStringUTF(statusWord(p.state));
    env->CallVoidMethod(record, set[0], pid);
    env->CallVoidMethod(record, set[1], name);
    env->CallVoidMethod(record, set[2], basename);
    env->CallVoidMethod(record, set[3], args);
    env->CallVoidMethod(record, set[4], term);
    env->CallVoidMethod(record, set[5], word);
    env->CallVoidMethod(record, set[6], p.ppid);
    env->CallVoidMethod(record, set[7], pid);
    env->CallVoidMethod(record, set[8], p.uid);
    env->CallVoidMethod(record, set[9], p.gid);
    env->CallVoidMethod(record, set[10], p.egid);
    env->CallVoidMethod(record, set[11], p.euid);
    env->CallVoidMethod(record, set[12], static_cast<jdouble>(time));
    env->CallVoidMethod(record, set[13], p.memUsed);
    // Every local reference made for this process is dropped before the next, keeping the count
    // bounded however many processes there are; previous is non-null only when the pid was already
    // in the map.
    for (jobject ref : {key, record, previous, static_cast<jobject>(name),
                        static_cast<jobject>(basename), static_cast<jobject>(args),
                        static_cast<jobject>(term), static_cast<jobject>(word)}) {
      if (ref) env->DeleteLocalRef(ref);
    }
  }
  ::closedir(dir);
}

JNIEXPORT jint JNICALL Java_com_halvex_zelmox_ep_providers_QZRProcess_getNumProcessors(JNIEnv*,
                                                                                      jobject) {
  // The processor count is always reported as 1.
  return 1;
}

JNIEXPORT jstring JNICALL Java_com_halvex_zelmox_ep_providers_ProcData_getTerminal(JNIEnv* env,
                                                                                  jobject,
                                                                                  jlong pid) {
  char path[64];
  char terminal[4096];
  // The same link getProcesses stores as the terminal, read again for this one pid.
  std::snprintf(path, sizeof path, "/proc/%d/fd/2", static_cast<int>(pid));
  const ssize_t n = ::readlink(path, terminal, sizeof terminal - 1);
  terminal[n > 0 ? n : 0] = '\0';
  return env->NewStringUTF(terminal);
}

}  // extern "C"
