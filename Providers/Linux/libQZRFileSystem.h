// What the files of the file-system library share: where its records come from, its
// process-wide state and its native methods.
//
// Process-wide state: the listing under way (per thread, below), and on the capacity side
// (QZRFileSystemCommon.cpp) the table of mount points asked directly and the worker threads
// that ask every other path, each under a mutex of its own that is never held across a call into
// the kernel that could wait on a mount.
#ifndef QZR_LIB_QZR_FILESYSTEM_H
#define QZR_LIB_QZR_FILESYSTEM_H

#include <jni.h>
#include <sys/statvfs.h>

#include "trace_support.h"

namespace qzr::filesystem {

// The listing: getMountPoints, freeMemory and the reading of /proc/mounts.
inline constexpr trace::Site kSite{"QZRFileSystem", "Providers/Linux/QZRFileSystem"};
// The capacity methods and getFsStatus. Not this folder's path: trace readers match on it.
inline constexpr trace::Site kCapacitySite{"QZRFileSystem", "Providers/Vyr/QZRFileSystem"};

// The listing's records carry the name of the Java method wherever they are written.
inline constexpr const char* kGetMountPoints =
    "Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getMountPoints";
// The function name of getUsedKBytes's detail record, with the calling-convention word in
// front: trace readers match on it.
inline constexpr const char* kUsedKBytesDetailFunction =
    "JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedKBytes";

struct MountElem;

// The newest element of the listing under way. Each thread has its own, so two listings at once
// cannot free each other's elements; between listings it is null.
extern thread_local MountElem* head;

// Asks statvfs about the mount point held in the Java byte array (its bytes, no terminating
// NUL), copied into a calloc'd buffer with GetByteArrayRegion, through boundedStatvfs. Returns
// statvfs's result (0 on success), or -1 when the array is null, holds a NUL byte or cannot be
// copied, or the mount did not answer within kStatvfsBound. The records carry the capacity site.
int getFsStatus(JNIEnv* env, struct statvfs* status, jbyteArray mountPoint);

}  // namespace qzr::filesystem

// The native methods of com.halvex.zelmox.ep.providers.QZRFileSystem.
extern "C" {
JNIEXPORT jobjectArray JNICALL
Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getMountPoints(JNIEnv*, jobject);
JNIEXPORT jdouble JNICALL
Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalKBytes(JNIEnv*, jobject, jbyteArray);
JNIEXPORT jdouble JNICALL
Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedKBytes(JNIEnv*, jobject, jbyteArray);
JNIEXPORT jdouble JNICALL
Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getAvailKBytes(JNIEnv*, jobject, jbyteArray);
JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalInodeNumber(
    JNIEnv*, jobject, jbyteArray);
JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedInodeNumber(
    JNIEnv*, jobject, jbyteArray);
JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getAvailInodeNumber(
    JNIEnv*, jobject, jbyteArray);
}

#endif
