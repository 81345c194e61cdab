// The memory library's Java face: the native methods of com.halvex.zelmox.ep.providers.QZRMemory,
// each one query of the reading side (QZRMemory.cpp) and its records.
#include "QZRMemory.h"
#include "libQZRMemory.h"

using qzr::memory::getMemInfo;
using qzr::memory::getPageCounters;
using qzr::memory::kSite;
using qzr::memory::SaturatingSum;

namespace {

// The function name of each method's records: its exported name.
constexpr const char* kGetPageIns = "Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageIns";
constexpr const char* kGetPageOuts = "Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageOuts";
constexpr const char* kGetTotalVirtualStorage =
    "Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalVirtualStorage";
constexpr const char* kGetUsedVirtualStorage =
    "Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedVirtualStorage";
constexpr const char* kGetAvailVirtualStorage =
    "Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailVirtualStorage";
constexpr const char* kGetTotalSwapSpace =
    "Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalSwapSpace";
constexpr const char* kGetUsedSwapSpace =
    "Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedSwapSpace";
constexpr const char* kGetAvailSwapSpace =
    "Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailSwapSpace";

struct MemInfo {
  long long memoryTotal = 0, memoryUsed = 0, memoryFree = 0, memoryBuffers = 0, memoryCached = 0;
  long long swapTotal = 0, swapUsed = 0, swapFree = 0;
};

// Runs getMemInfo and answers formula(info), or -1 when it fails. A formula beyond the 64-bit
// range saturates at its limit, which no real figure reaches, rather than failing: the failure
// answer -1 would hide the figures that did fit behind one absurd line. The caller's name goes into
// the records, so each method traces as itself.
template <class Formula>
jlong memoryQuery(const char* function, Formula formula) {
  QZR_TRACE_AS(kSite, function, 2, "Entry");
  long long answer = -1;
  MemInfo m;
  if (getMemInfo(&m.memoryTotal, &m.memoryUsed, &m.memoryFree, &m.memoryBuffers,
                 &m.memoryCached, &m.swapTotal, &m.swapUsed, &m.swapFree) == 0) {
    answer = formula(m);
  } else {
    QZR_TRACE_AS(kSite, function, 2, "getMemInfo failed.");
  }
  QZR_TRACE_AS(kSite, function, 2, "Exit.  Returning %lld.", answer);
  return static_cast<jlong>(answer);
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_initialize(JNIEnv*, jobject) {}

JNIEXPORT jint JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_refresh(JNIEnv*, jobject) {
  return 0;
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageIns(JNIEnv*, jobject) {
  QZR_TRACE_AS(kSite, kGetPageIns, 2, "Entry");
  long long pageIns = -1;
  long long pageOuts = -1;
  if (getPageCounters(&pageIns, &pageOuts) != 0) {
    QZR_TRACE_AS(kSite, kGetPageIns, 1, "getPageCounters failed.");
  }
  QZR_TRACE_AS(kSite, kGetPageIns, 2, "Exit, returning %lld", pageIns);
  return static_cast<jlong>(pageIns);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageOuts(JNIEnv*, jobject) {
  QZR_TRACE_AS(kSite, kGetPageOuts, 2, "Entry");
  long long answer = -1;
  long long pageIns = -1;  // shows only in the counters' own record
  long long pageOuts = -1;
  if (getPageCounters(&pageIns, &pageOuts) == 0) {
    answer = pageOuts;
  } else {
    QZR_TRACE_AS(kSite, kGetPageOuts, 1, "getPageCounters failed.");
  }
  QZR_TRACE_AS(kSite, kGetPageOuts, 2, "Exit, returning %lld", answer);
  return static_cast<jlong>(answer);
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalVirtualStorage(JNIEnv*, jobject) {
  return memoryQuery(kGetTotalVirtualStorage, [](const MemInfo& m) {
    return SaturatingSum(m.memoryTotal).plus(m.swapTotal).value();
  });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedVirtualStorage(JNIEnv*, jobject) {
  return memoryQuery(kGetUsedVirtualStorage, [](const MemInfo& m) {
    // From the figures read rather than the two saturated differences, so that the result is
    // exact whenever it fits.
    return SaturatingSum(m.memoryTotal)
        .minus(m.memoryFree)
        .plus(m.swapTotal)
        .minus(m.swapFree)
        .minus(m.memoryBuffers)
        .minus(m.memoryCached)
        .value();
  });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailVirtualStorage(JNIEnv*, jobject) {
  return memoryQuery(kGetAvailVirtualStorage, [](const MemInfo& m) {
    return SaturatingSum(m.swapFree)
        .plus(m.memoryFree)
        .plus(m.memoryBuffers)
        .plus(m.memoryCached)
        .value();
  });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalSwapSpace(JNIEnv*, jobject) {
  return memoryQuery(kGetTotalSwapSpace, [](const MemInfo& m) { return m.swapTotal; });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedSwapSpace(JNIEnv*, jobject) {
  return memoryQuery(kGetUsedSwapSpace, [](const MemInfo& m) { return m.swapUsed; });
}

JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailSwapSpace(JNIEnv*, jobject) {
  return memoryQuery(kGetAvailSwapSpace, [](const MemInfo& m) { return m.swapFree; });
}

}  // extern "C"
