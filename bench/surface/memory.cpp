// The memory library's surface floor: each method reads /proc/meminfo (or /proc/vmstat) whole
// and answers from the lines it needs.
#include <jni.h>

#include <cstring>

#include "floor.h"

namespace {

// The six figures of /proc/meminfo in bytes; a label the read does not find leaves its field at
// zero, so in the sums below a missing line counts as nothing.
struct MemInfo {
  long long total = 0, free = 0, buffers = 0, cached = 0, swapTotal = 0, swapFree = 0;
};

// The six figures of /proc/meminfo, in bytes; false when the file cannot be read.
bool memInfo(MemInfo& m) {
  // Static, so each call reuses the memory of the last read and grows it only for a longer file;
  // every call to memInfo shares this one buffer.
  static surface::Buffer buf;
  if (!surface::readAll("/proc/meminfo", buf)) return false;
  struct Field {
    const char* label;
    std::size_t length;
    long long* out;
  } fields[] = {{"MemTotal:", 9, &m.total},     {"MemFree:", 8, &m.free},
                {"Buffers:", 8, &m.buffers},    {"Cached:", 7, &m.cached},
                {"SwapTotal:", 10, &m.swapTotal}, {"SwapFree:", 9, &m.swapFree}};
  // Each label's length includes its colon and is compared from the line's start, so "Cached:"
  // cannot match "SwapCached:". The file gives kilobytes: "MemTotal:   2048 kB" stores 2097152,
  // and the " kB" is left unread.
  for (const char* p = buf.data; *p; p = surface::nextLine(p)) {
    // A first-letter check drops most lines before the six string comparisons.
    if (*p != 'M' && *p != 'B' && *p != 'C' && *p != 'S') continue;  // no label starts so
    for (const Field& f : fields) {
      if (std::strncmp(p, f.label, f.length) == 0) {
        const char* q = p + f.length;
        *f.out = surface::number(q) * 1024;
        break;
      }
    }
  }
  return true;
}

// pgpgin or pgpgout of /proc/vmstat.
long long pageCounter(const char* label, std::size_t length) {
  // The label passed in ends with a blank, so "pgpgin " cannot match a longer name that starts the
  // same; the result is -1 when the file cannot be read or has no such line.
  static surface::Buffer buf;
  if (!surface::readAll("/proc/vmstat", buf)) return -1;
  for (const char* p = buf.data; *p; p = surface::nextLine(p)) {
    if (std::strncmp(p, label, length) == 0) {
      const char* q = p + length;
      return surface::number(q);
    }
  }
  return -1;
}

template <class F>
jlong answer(F f) {
  MemInfo m;
  return memInfo(m) ? f(m) : -1;
}

}  // namespace

extern "C" {

// Nothing is cached between calls, so initialize and refresh have nothing to do.
JNIEXPORT void JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_initialize(JNIEnv*, jobject) {}

JNIEXPORT jint JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_refresh(JNIEnv*, jobject) {
  return 0;
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageIns(JNIEnv*, jobject) {
  return pageCounter("pgpgin ", 7);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageOuts(JNIEnv*, jobject) {
  return pageCounter("pgpgout ", 8);
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalVirtualStorage(JNIEnv*, jobject) {
  return answer([](const MemInfo& m) { return m.total + m.swapTotal; });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedVirtualStorage(JNIEnv*, jobject) {
  return answer([](const MemInfo& m) {
    // Memory and swap in use, less what buffers and cache hold: total 8 GiB, free 2, swap 4 with 4
    // free, buffers 1, cached 2 gives 3 GiB.
    return m.total - m.free + m.swapTotal - m.swapFree - m.buffers - m.cached;
  });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailVirtualStorage(JNIEnv*, jobject) {
  return answer([](const MemInfo& m) { return m.swapFree + m.free + m.buffers + m.cached; });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalSwapSpace(JNIEnv*, jobject) {
  return answer([](const MemInfo& m) { return m.swapTotal; });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedSwapSpace(JNIEnv*, jobject) {
  return answer([](const MemInfo& m) { return m.swapTotal - m.swapFree; });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailSwapSpace(JNIEnv*, jobject) {
  return answer([](const MemInfo& m) { return m.swapFree; });
}

}  // extern "C"
