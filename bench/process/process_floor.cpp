/*
 * Lists /proc and, for each all-digit entry, reads its cmdline, status and stat files whole and
 * reads its fd/2 link, counting the entries visited; the same walk is exported to Java.
 */
#include "process_floor.h"

#include <jni.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "read_floor.h"

namespace {

// Names such as "self" or "1a" are not process folders and are skipped.
bool numeric(const char* name) {
  if (!*name) return false;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

}  // namespace

int floorWalk() {
  DIR* dir = ::opendir("/proc");
  if (!dir) return -1;
  int count = 0;
  char path[4096];
  char target[4096];
  while (const dirent* e = ::readdir(dir)) {
    if (!numeric(e->d_name)) continue;
    std::snprintf(path, sizeof path, "/proc/%s/cmdline", e->d_name);
    readWholeFile(path);
    std::snprintf(path, sizeof path, "/proc/%s/status", e->d_name);
    readWholeFile(path);
    std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
    readWholeFile(path);
    std::snprintf(path, sizeof path, "/proc/%s/fd/2", e->d_name);
    (void)::readlink(path, target, sizeof target - 1);
    // Counted whatever the reads returned, so a process that exits mid-walk still counts.
    ++count;
  }
  ::closedir(dir);
  return count;
}

extern "C" JNIEXPORT jint JNICALL Java_com_halvex_zelmox_ep_providers_QZRProcessBench_floorWalk(JNIEnv*,
                                                                                            jclass) {
  return floorWalk();
}
