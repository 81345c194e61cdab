// What the files of the disk library share: where its records come from, its process-wide state
// (the disk table and the times of the walks) and its native methods.
#ifndef QZR_LIB_QZR_PHYSICAL_DISK_H
#define QZR_LIB_QZR_PHYSICAL_DISK_H

#include <jni.h>

#include <cstdint>

#include "QZRPhysicalDisk.h"
#include "trace_support.h"

namespace qzr::disk {

// ---- Process-wide state ---------------------------------------------------------------------
// Written by the walk (fetch_kstat_ifnecessary and what it calls), read by get_disk_data and
// the Java face. Nothing here is guarded: the host calls the library from one thread at a time.

extern int32_t n_disks;                        // slots filled by the latest walk
extern int64_t lastfetched;                    // tv_sec at the end of the latest walk; 0: never
extern int32_t interval_between_last_fetches;  // seconds between the two latest walks
extern int32_t inited;                         // the table has been cleared
extern char* modelName;                        // component of every trace record
extern char* fileName;                         // source path of every trace record
extern diskinfo* disk_io_info[kMaxDisks];      // slot i: the i-th disk of the walk, or null

// Whether a walk has stored samples since load: the very first walk compares against zero, so
// it stores the counters since boot; later ones start a slot that changed hands from nothing.
extern bool sampled;
// The clock could not be read at the end of the latest walk, so lastfetched is a stand-in and
// the time to the next walk is unknown.
extern bool walkTimeUnknown;

// ---- Where the records come from ------------------------------------------------------------

// The site of every record of the library, read through modelName and fileName at the time of
// each record. Trace readers match on its component and source path (the source path is the
// sampling module's, for the Java face's records too).
inline trace::Site site() { return trace::Site{modelName, fileName}; }

}  // namespace qzr::disk

// The native methods of com.halvex.zelmox.ep.providers.QZRPhysicalDisk.
extern "C" {
JNIEXPORT void JNICALL Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_fetchDiskInfo(JNIEnv*,
                                                                                         jobject);
JNIEXPORT jobjectArray JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPhysicalDisks(JNIEnv*, jobject);
JNIEXPORT jfloat JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskReadBytesSec(JNIEnv*, jobject, jstring);
JNIEXPORT jfloat JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskWriteBytesSec(JNIEnv*, jobject, jstring);
JNIEXPORT jfloat JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getDiskTotalBytesSec(JNIEnv*, jobject, jstring);
JNIEXPORT jfloat JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getNumDiskReadsSec(JNIEnv*, jobject, jstring);
JNIEXPORT jfloat JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getNumDiskWritesSec(JNIEnv*, jobject, jstring);
JNIEXPORT jfloat JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getNumDiskXfersSec(JNIEnv*, jobject, jstring);
JNIEXPORT jfloat JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPercentDiskTime(JNIEnv*, jobject, jstring);
JNIEXPORT jfloat JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPercentDiskReadTime(JNIEnv*, jobject,
                                                                           jstring);
JNIEXPORT jfloat JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getPercentDiskWriteTime(JNIEnv*, jobject,
                                                                            jstring);
JNIEXPORT jfloat JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getAvgDiskBytesXfer(JNIEnv*, jobject, jstring);
JNIEXPORT jfloat JNICALL
Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_getAvgDiskSecXfer(JNIEnv*, jobject, jstring);
}

#endif
