// What the files of the disk library share: where its records come from, its process-wide state
// (the disk table, the times of the walks, the index of the names, and the one lock guarding
// them all) and its native methods.
#ifndef QZR_LIB_QZR_PHYSICAL_DISK_H
#define QZR_LIB_QZR_PHYSICAL_DISK_H

#include <jni.h>

#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "QZRPhysicalDisk.h"
#include "trace_support.h"

namespace qzr::disk {

// ---- Process-wide state ---------------------------------------------------------------------
// Written by the walk (fetch_kstat_ifnecessary and what it calls), read by get_disk_data and
// the Java face, from any number of host threads. stateLock() guards everything in this block
// (and the clock of setClockForTesting). The refresh decision and its walk hold it together,
// so two refreshes at the same moment make one walk; the walk builds the next table aside and
// commits it before letting go. get_disk_data and getPhysicalDisks hold it only while they copy
// what they answer, so every answer comes from one whole table. No JNI call is made while it is
// held. A plain mutex, not a reader-writer lock: the holds are short, and a due walk must not
// starve behind a stream of getters. Constant-initialised with nothing to destroy, so that the
// library runs nothing at load or unload. modelName and fileName are set at load and never change, so they
// are read freely.
std::mutex& stateLock();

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

// The index of the names: the record of the lowest slot below n_disks of each name, so a getter
// finds its disk without going through the table; the keys point into the records' names. Built
// by the walk whenever the names of the slots changed. While indexCurrent is false (the index
// could not be had for want of memory, or a table set by a test after resetForTesting)
// get_disk_data goes through the slots in order instead. Made on first use, never destroyed.
using DiskIndex = std::unordered_map<std::string_view, const diskinfo*>;
DiskIndex& diskIndex();
extern bool indexCurrent;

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
