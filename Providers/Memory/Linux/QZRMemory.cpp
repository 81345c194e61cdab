// The memory library: physical memory, swap space and paging counters, read afresh from /proc on
// every query. Nothing is kept between calls and no JNI function is called.
#include "QZRMemory.h"

#include <jni.h>

#include <cstdint>
#include <cstring>

#include "line_reader.h"
#include "text.h"
#include "trace_support.h"

#define TRACE(level, ...) \
  QZR_TRACE(level, "QZRMemory", "Providers/Memory/Linux/QZRMemory", __VA_ARGS__)

namespace qzr::memory {

namespace {

constexpr const char* kMeminfo = "/proc/meminfo";
constexpr const char* kVmstat = "/proc/vmstat";
constexpr const char* kStat = "/proc/stat";
constexpr int kLineSize = 1024;  // a longer line arrives in pieces, each read as a line

bool startsWith(const char* line, const char* prefix, std::size_t n) {
  return std::strncmp(line, prefix, n) == 0;
}

// Kilobytes to bytes; done unsigned so a value the kernel never prints cannot overflow a signed
// shift.
long long kilobytesToBytes(long long v) {
  return static_cast<long long>(static_cast<unsigned long long>(v) << 10);
}

}  // namespace

int getMemInfo(long long* memoryTotal, long long* memoryUsed, long long* memoryFree,
               long long* memoryBuffers, long long* memoryCached, long long* swapTotal,
               long long* swapUsed, long long* swapFree) {
  TRACE(2, "Entry");
  int result = -1;
  LineReader file(kMeminfo);
  if (!file.isOpen()) {
    TRACE(1, "Failed to open %s.", kMeminfo);
  } else {
    // Compared in this order at the start of the line; the first that matches decides.
    struct Label {
      const char* prefix;
      std::size_t length;
      long long* out;
      bool memory;  // counts toward the memory lines, else toward the swap lines
    };
    const Label labels[] = {
        {"MemTotal:", 9, memoryTotal, true},   {"MemFree:", 8, memoryFree, true},
        {"Buffers:", 8, memoryBuffers, true},  {"Cached:", 7, memoryCached, true},
        {"SwapTotal:", 10, swapTotal, false},  {"SwapFree:", 9, swapFree, false},
    };
    int memoryCount = 0;
    int swapCount = 0;
    char line[kLineSize];
    while (file.next(line, sizeof line)) {
      for (const Label& label : labels) {
        if (!startsWith(line, label.prefix, label.length)) continue;
        // A line without a number still counts; its figure is then 0.
        long long value = 0;
        text::scanWordAndNumber(line, &value);
        *label.out = kilobytesToBytes(value);
        ++(label.memory ? memoryCount : swapCount);
        break;
      }
    }
    if (memoryCount == 4 && swapCount == 2) {
      *memoryUsed = *memoryTotal - *memoryFree;  // buffers and cache count as used
      TRACE(3, "Memory data:  total: %lld, used: %lld, free: %lld, buffers: %lld, cached: %lld",
            *memoryTotal, *memoryUsed, *memoryFree, *memoryBuffers, *memoryCached);
      result = 0;
      *swapUsed = *swapTotal - *swapFree;
      TRACE(3, "Swap data:  total: %lld, used: %lld, free: %lld.", *swapTotal, *swapUsed,
            *swapFree);
    } else {
      TRACE(0, "Failed to gather memory and swap data");
    }
  }
  TRACE(2, "Returning %d", result);
  return result;
}

int getPageCounters(long long* pageIns, long long* pageOuts) {
  TRACE(2, "Entry");
  int result = -1;
  const char* searched = kVmstat;
  LineReader file(kVmstat);
  const bool counterLayout = file.isOpen();
  if (!counterLayout) {
    searched = kStat;
    file.open(kStat);
  }
  if (!file.isOpen()) {
    TRACE(1, "Failed to open %s.", kStat);
  } else {
    char line[kLineSize];
    while (file.next(line, sizeof line)) {
      if (counterLayout) {
        if (startsWith(line, "pgpgin", 6)) {
          text::scanWordAndNumber(line, pageIns);
        } else if (startsWith(line, "pgpgout", 7)) {
          // Only a line that carries its number counts as found.
          if (text::scanWordAndNumber(line, pageOuts)) {
            result = 0;
            TRACE(2, "Page ins:  %lld, page outs:  %lld.", *pageIns, *pageOuts);
          }
        }
      } else if (startsWith(line, "page", 4)) {
        long long v[2];
        if (text::scanWordAndNumbers(line, v, 2) == 2) {
          *pageIns = v[0];
          *pageOuts = v[1];
          result = 0;
          TRACE(2, "Page ins:  %lld, page outs:  %lld.", *pageIns, *pageOuts);
        }
      }
    }
  }
  if (result == -1) TRACE(1, "Failed to find page counters in %s.", searched);
  TRACE(2, "Exit, returning %d", result);
  return result;
}

}  // namespace qzr::memory

// The Java face: the native methods of com.halvex.zelmox.ep.providers.QZRMemory.

using qzr::memory::getMemInfo;
using qzr::memory::getPageCounters;

namespace {

struct MemInfo {
  long long memoryTotal = 0, memoryUsed = 0, memoryFree = 0, memoryBuffers = 0, memoryCached = 0;
  long long swapTotal = 0, swapUsed = 0, swapFree = 0;
};

// Runs getMemInfo and answers formula(info), or -1 when it fails. The caller's name goes into
// the records, so each method traces as itself.
template <class Formula>
jlong memoryQuery(const char* function, Formula formula) {
  trace_log(2, "QZRMemory", "Providers/Memory/Linux/QZRMemory", function, "none", "Entry");
  long long answer = -1;
  MemInfo m;
  if (getMemInfo(&m.memoryTotal, &m.memoryUsed, &m.memoryFree, &m.memoryBuffers,
                 &m.memoryCached, &m.swapTotal, &m.swapUsed, &m.swapFree) == 0) {
    answer = formula(m);
  } else {
    trace_log(2, "QZRMemory", "Providers/Memory/Linux/QZRMemory", function, "none",
              "getMemInfo failed.");
  }
  trace_log(2, "QZRMemory", "Providers/Memory/Linux/QZRMemory", function, "none",
            "Exit.  Returning %lld.", answer);
  return static_cast<jlong>(answer);
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_initialize(JNIEnv*, jobject) {}

JNIEXPORT jint JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_refresh(JNIEnv*, jobject) {
  return 0;
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageIns(JNIEnv*, jobject) {
  TRACE(2, "Entry");
  long long pageIns = -1;
  long long pageOuts = -1;
  if (getPageCounters(&pageIns, &pageOuts) != 0) TRACE(1, "getPageCounters failed.");
  TRACE(2, "Exit, returning %lld", pageIns);
  return static_cast<jlong>(pageIns);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageOuts(JNIEnv*, jobject) {
  TRACE(2, "Entry");
  long long answer = -1;
  long long pageIns = -1;  // shows only in the counters' own record
  long long pageOuts = -1;
  if (getPageCounters(&pageIns, &pageOuts) == 0) {
    answer = pageOuts;
  } else {
    TRACE(1, "getPageCounters failed.");
  }
  TRACE(2, "Exit, returning %lld", answer);
  return static_cast<jlong>(answer);
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalVirtualStorage(JNIEnv*, jobject) {
  return memoryQuery(__func__, [](const MemInfo& m) { return m.memoryTotal + m.swapTotal; });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedVirtualStorage(JNIEnv*, jobject) {
  return memoryQuery(__func__, [](const MemInfo& m) {
    return m.memoryUsed + m.swapUsed - m.memoryBuffers - m.memoryCached;
  });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailVirtualStorage(JNIEnv*, jobject) {
  return memoryQuery(__func__, [](const MemInfo& m) {
    return m.swapFree + m.memoryFree + m.memoryBuffers + m.memoryCached;
  });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalSwapSpace(JNIEnv*, jobject) {
  return memoryQuery(__func__, [](const MemInfo& m) { return m.swapTotal; });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedSwapSpace(JNIEnv*, jobject) {
  return memoryQuery(__func__, [](const MemInfo& m) { return m.swapUsed; });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailSwapSpace(JNIEnv*, jobject) {
  return memoryQuery(__func__, [](const MemInfo& m) { return m.swapFree; });
}

}  // extern "C"
