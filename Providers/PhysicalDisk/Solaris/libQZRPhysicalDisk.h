// What the files of the disk library share: where its records come from, its process-wide state
// (the disk table, the times of the walks, the index of the names, and the one lock guarding
// them all) and its native methods.
#ifndef QZR_LIB_QZR_PHYSICAL_DISK_H
#define QZR_LIB_QZR_PHYSICAL_DISK_H

#include <jni.h>

#include <cstdint>
#include <mutex>

#include "QZRPhysicalDisk.h"
#include "trace_support.h"

namespace qzr::disk {

// ---- Process-wide state ---------------------------------------------------------------------
// Written by the walk (fetch_kstat_ifnecessary and what it calls), read by get_disk_data and
// the Java face, from any number of host threads. `stateLock` guards everything in this block
// (and the clock of setClockForTesting): the refresh decision and its walk run under it, so two
// refreshes at the same moment make one walk; get_disk_data and getPhysicalDisks copy what they
// answer from under it, so every answer comes from one whole table. No JNI call is made while it
// is held. modelName and fileName are set at load and never change, so they are read freely.
extern std::mutex stateLock;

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

// The index of the names: the lowest slot below n_disks of each name, so a getter finds its disk
// without going through the table. Open addressing: an entry holds a slot number plus one (0:
// empty), placed at a hash of the slot's name or the first empty entry after it. Over twice
// kMaxDisks entries keep the probes short, and the fixed size needs no allocation. Built by the
// walk whenever the names of the slots changed; while indexCurrent is false (a name of a slot
// changed and the walk has not ended, or a table set by a test after resetForTesting)
// get_disk_data goes through the slots in order instead.
constexpr uint32_t kIndexSize = 2048;
extern int32_t diskIndex[kIndexSize];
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
