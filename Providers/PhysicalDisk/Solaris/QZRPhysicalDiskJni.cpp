// The Java face of the disk library: the native methods of
// com.halvex.zelmox.ep.providers.QZRPhysicalDisk. Two refresh the samples (one also lists the
// disks); eleven answer one metric of one disk from what the latest walk stored. The state they
// read is the core's, under its lock; no JNI call is made while it is held.
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "QZRPhysicalDisk.h"
#include "jni_support.h"
#include "libQZRPhysicalDisk.h"

using namespace qzr::disk;

namespace {

// The names under which the methods write their records.
constexpr const char* kFetchDiskInfo =
    "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_fetchDiskInfo";
constexpr const char* kGetPhysicalDisks =
    "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPhysicalDisks";
constexpr const char* kGetDiskReadBytesSec =
    "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskReadBytesSec";
constexpr const char* kGetDiskWriteBytesSec =
    "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskWriteBytesSec";
constexpr const char* kGetDiskTotalBytesSec =
    "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskTotalBytesSec";
constexpr const char* kGetNumDiskReadsSec =
    "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getNumDiskReadsSec";
constexpr const char* kGetNumDiskWritesSec =
    "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getNumDiskWritesSec";
constexpr const char* kGetNumDiskXfersSec =
    "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getNumDiskXfersSec";
constexpr const char* kGetPercentDiskTime =
    "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPercentDiskTime";
constexpr const char* kGetPercentDiskReadTime =
    "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPercentDiskReadTime";
constexpr const char* kGetPercentDiskWriteTime =
    "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPercentDiskWriteTime";
constexpr const char* kGetAvgDiskBytesXfer =
    "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getAvgDiskBytesXfer";
constexpr const char* kGetAvgDiskSecXfer =
    "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getAvgDiskSecXfer";

// The names of slots 0 to n_disks - 1 as the table stands (nullopt for a slot without one),
// copied under the lock so the array is built from one whole table. False when there is no
// memory for the copy.
bool copyNames(std::vector<std::optional<std::string>>& names) {
  try {
    const std::lock_guard<std::mutex> hold(stateLock());
    names.reserve(static_cast<std::size_t>(n_disks));
    for (int32_t i = 0; i < n_disks; ++i) {
      const diskinfo* r = disk_io_info[i];
      if (r && r->disk) {
        names.emplace_back(std::in_place, r->disk);
      } else {
        names.emplace_back();
      }
    }
    return true;
  } catch (const std::bad_alloc&) {
    names.clear();
    return false;
  }
}

// One getter: the metric of the named disk, 0.0 when no name was given, -1.0 when its
// characters could not be had (out of memory: an exception is then pending). The caller's name
// goes into the records, so each method traces as itself.
jfloat diskQuery(JNIEnv* env, jstring name, int32_t metric, const char* function,
                 bool namesXfers = false) {
  QZR_TRACE_AS(site(), function, 2, "Entry");
  float value = 0.0f;
  {
    qzr::jni::UtfChars chars(env, name);
    if (!chars.get() && name) {
      QZR_TRACE_AS(site(), function, 0,
                   "The disk name's characters could not be had; returning -1");
      value = -1.0f;
    } else if (!chars.get()) {
      QZR_TRACE_AS(site(), function, 1, "No disk name given; returning 0");
    } else {
      if (namesXfers) QZR_TRACE_AS(site(), function, 2, "getNumDiskXfers for %s ", chars.get());
      value = get_disk_data(chars.get(), metric);
    }
  }
  QZR_TRACE_AS(site(), function, 2, "Exit.  Returning: %f", static_cast<double>(value));
  return value;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_fetchDiskInfo(JNIEnv*,
                                                                                         jobject) {
  QZR_TRACE_AS(site(), kFetchDiskInfo, 2, "Entry");
  fetch_kstat_ifnecessary();
  QZR_TRACE_AS(site(), kFetchDiskInfo, 2, "Exit.");
}

JNIEXPORT jobjectArray JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPhysicalDisks(JNIEnv* env, jobject) {
  QZR_TRACE_AS(site(), kGetPhysicalDisks, 2, "Entry");
  if (!fetch_kstat_ifnecessary()) {
    QZR_TRACE_AS(site(), kGetPhysicalDisks, 0, "No memory to walk the disks; returning null");
    return nullptr;
  }
  std::vector<std::optional<std::string>> names;
  if (!copyNames(names)) {
    QZR_TRACE_AS(site(), kGetPhysicalDisks, 0,
                 "No memory to copy the names of the disks; returning null");
    return nullptr;
  }
  const int32_t count = static_cast<int32_t>(names.size());
  QZR_TRACE_AS(site(), kGetPhysicalDisks, 3, "Number of physical physical disks found : %d",
               count);
  // The array's class comes from its first name. FindClass has to work out the caller's class
  // loader, which costs more than the rest of the list; it is asked only when there is no name.
  int32_t firstAt = 0;
  while (firstAt < count && !names[firstAt]) ++firstAt;
  qzr::jni::LocalRef<jstring> first(
      env, firstAt < count ? qzr::jni::newString(env, names[firstAt]->c_str()) : nullptr);
  if (firstAt < count && !first) {
    QZR_TRACE_AS(site(), kGetPhysicalDisks, 0,
                 "Could not create the name of disk %d; returning null", firstAt);
    return nullptr;
  }
  qzr::jni::LocalRef<jclass> stringClass(
      env, first ? env->GetObjectClass(first.get()) : env->FindClass("java/lang/String"));
  if (!stringClass) {
    QZR_TRACE_AS(site(), kGetPhysicalDisks, 0, "java/lang/String not found; returning null");
    return nullptr;
  }
  jobjectArray disks = env->NewObjectArray(count, stringClass.get(), nullptr);
  if (!disks) {
    QZR_TRACE_AS(site(), kGetPhysicalDisks, 0,
                 "Could not create an array of %d names; returning null", count);
    return nullptr;
  }
  int stored = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (!names[i]) continue;
    const char* name = names[i]->c_str();
    // Each name is released once stored: a long list keeps only the array (and the first name)
    // alive.
    qzr::jni::LocalRef<jstring> later(env, i != firstAt ? qzr::jni::newString(env, name) : nullptr);
    const jstring s = i == firstAt ? first.get() : later.get();
    if (!s) {
      QZR_TRACE_AS(site(), kGetPhysicalDisks, 0,
                   "Could not create the name of disk %d; returning null", i);
      env->DeleteLocalRef(disks);
      return nullptr;
    }
    QZR_TRACE_AS(site(), kGetPhysicalDisks, 3, "getPhysicalDisks: item: %d, %s", i, name);
    env->SetObjectArrayElement(disks, i, s);
    if (qzr::jni::pending(env)) {
      env->DeleteLocalRef(disks);
      return nullptr;
    }
    ++stored;
  }
  QZR_TRACE_AS(site(), kGetPhysicalDisks, 2,
               "Exit.  Returning object array containing %d elements.", stored);
  return disks;
}

JNIEXPORT jfloat JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskReadBytesSec(
    JNIEnv* env, jobject, jstring disk) {
  return diskQuery(env, disk, READ_BYTES_SEC, kGetDiskReadBytesSec);
}

JNIEXPORT jfloat JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskWriteBytesSec(
    JNIEnv* env, jobject, jstring disk) {
  return diskQuery(env, disk, WRITE_BYTES_SEC, kGetDiskWriteBytesSec);
}

JNIEXPORT jfloat JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskTotalBytesSec(
    JNIEnv* env, jobject, jstring disk) {
  return diskQuery(env, disk, TOTAL_BYTES_SEC, kGetDiskTotalBytesSec);
}

JNIEXPORT jfloat JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getNumDiskReadsSec(
    JNIEnv* env, jobject, jstring disk) {
  return diskQuery(env, disk, NUM_READS_SEC, kGetNumDiskReadsSec);
}

JNIEXPORT jfloat JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getNumDiskWritesSec(
    JNIEnv* env, jobject, jstring disk) {
  return diskQuery(env, disk, NUM_WRITES_SEC, kGetNumDiskWritesSec);
}

JNIEXPORT jfloat JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getNumDiskXfersSec(
    JNIEnv* env, jobject, jstring disk) {
  return diskQuery(env, disk, NUM_TOTAL_SEC, kGetNumDiskXfersSec, true);
}

JNIEXPORT jfloat JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPercentDiskTime(
    JNIEnv* env, jobject, jstring disk) {
  return diskQuery(env, disk, ACTIVE, kGetPercentDiskTime);
}

JNIEXPORT jfloat JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPercentDiskReadTime(JNIEnv* env, jobject,
                                                                           jstring disk) {
  return diskQuery(env, disk, RACTIVE, kGetPercentDiskReadTime);
}

JNIEXPORT jfloat JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPercentDiskWriteTime(JNIEnv* env, jobject,
                                                                            jstring disk) {
  return diskQuery(env, disk, WACTIVE, kGetPercentDiskWriteTime);
}

JNIEXPORT jfloat JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getAvgDiskBytesXfer(
    JNIEnv* env, jobject, jstring disk) {
  return diskQuery(env, disk, AVG_DISK_BYTES_XFER, kGetAvgDiskBytesXfer);
}

JNIEXPORT jfloat JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getAvgDiskSecXfer(
    JNIEnv* env, jobject, jstring disk) {
  return diskQuery(env, disk, AVG_DISK_SEC_XFER, kGetAvgDiskSecXfer);
}

}  // extern "C"
