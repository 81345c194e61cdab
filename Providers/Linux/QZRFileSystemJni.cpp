// The file-system library's Java face: the native methods of
// com.halvex.zelmox.ep.providers.QZRFileSystem. getMountPoints hands over the listing of the
// reading side (QZRFileSystem.cpp); the six capacity methods each ask getFsStatus, here, for one
// statvfs record and answer one figure of it (QZRFileSystemCommon.cpp).
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/statvfs.h>

#include "QZRFileSystem.h"
#include "alloc.h"
#include "jni_support.h"
#include "libQZRFileSystem.h"

namespace qzr::filesystem {

namespace {

// The listed mount points as a Java byte[][], newest element first. Each byte array is let go as
// soon as the result holds it, so a machine with hundreds of mounts never has more than a few
// local references alive. Null when the JVM could not make an object (its exception is pending).
jobjectArray toJavaArray(JNIEnv* env, int count) {
  jobjectArray array = nullptr;
  {
    jni::LocalRef<jclass> byteArrayClass(env, env->FindClass("[B"));
    if (!byteArrayClass) return nullptr;
    array = env->NewObjectArray(count, byteArrayClass.get(), nullptr);
  }
  if (!array) return nullptr;
  int i = 0;
  for (MountElem* elem = head; elem && i < count; elem = elem->next, ++i) {
    const auto n = static_cast<jsize>(std::strlen(elem->mountPoint));
    jni::LocalRef<jbyteArray> bytes(env, env->NewByteArray(n));
    if (!bytes) {
      env->DeleteLocalRef(array);
      return nullptr;
    }
    env->SetByteArrayRegion(bytes.get(), 0, n, reinterpret_cast<const jbyte*>(elem->mountPoint));
    env->SetObjectArrayElement(array, i, bytes.get());
    QZR_TRACE_AS(kSite, kGetMountPoints, 3, "Adding mount point %s:  %d of %d.", elem->mountPoint,
                 i + 1, count);
  }
  return array;
}

// The detail records print the counts with %lu, the platform's unsigned long.
unsigned long lu(unsigned long long v) { return static_cast<unsigned long>(v); }

// Asks getFsStatus and answers value(status), or -1.0 when it fails. `detail` writes the
// method's detail record on success. The caller's name goes into the records.
template <class Detail, class Value>
jdouble capacityQuery(const char* function, JNIEnv* env, jbyteArray mountPoint, Detail detail,
                      Value value) {
  QZR_TRACE_AS(kCapacitySite, function, 2, "Entry");
  double answer = -1.0;
  struct statvfs status;
  if (getFsStatus(env, &status, mountPoint) == 0) {
    detail(status);
    answer = value(status);
  }
  QZR_TRACE_AS(kCapacitySite, function, 2, "Returning %lf.", answer);
  return answer;
}

}  // namespace

// The array is copied whole into a calloc'd buffer one byte longer, so statvfs gets the path
// NUL-terminated. A mount that does not answer within the bound fails as statvfs does, with the
// message of ETIMEDOUT.
int getFsStatus(JNIEnv* env, struct statvfs* status, jbyteArray mountPoint) {
  QZR_TRACE_AS(kCapacitySite, "getFsStatus", 2, "Entry");
  int result = -1;
  if (!mountPoint) {
    QZR_TRACE_AS(kCapacitySite, "getFsStatus", 0, "The input mount point is NULL.");
  } else {
    const jsize length = env->GetArrayLength(mountPoint);
    const std::size_t size = static_cast<std::size_t>(length) + 1;
    char* path = static_cast<char*>(mem::allocateZeroed(size, 1));
    if (!path) {
      QZR_TRACE_AS(kCapacitySite, "getFsStatus", 0, "Could not allocate %d bytes.",
                   length < INT_MAX ? length + 1 : INT_MAX);
    } else {
      env->GetByteArrayRegion(mountPoint, 0, length, reinterpret_cast<jbyte*>(path));
      path[length] = '\0';
      if (std::memchr(path, '\0', static_cast<std::size_t>(length))) {
        // The name would end at that byte and statvfs would answer for another path.
        QZR_TRACE_AS(kCapacitySite, "getFsStatus", 0, "The input mount point %s holds a NUL byte.",
                     path);
      } else {
        result = boundedStatvfs(path, status);
        if (result < 0) {
          const int error = errno;
          QZR_TRACE_AS(kCapacitySite, "getFsStatus", 0, "statvfs of %s failed with error %s.", path,
                       std::strerror(error));
        } else {
          QZR_TRACE_AS(kCapacitySite, "getFsStatus", 2, "statvfs of %s completed successfully.",
                       path);
        }
      }
      std::free(path);
    }
  }
  QZR_TRACE_AS(kCapacitySite, "getFsStatus", 2, "Exit.  Returning %d.", result);
  return result;
}

}  // namespace qzr::filesystem

using qzr::filesystem::capacityQuery;
using qzr::filesystem::kCapacitySite;
using qzr::filesystem::kGetMountPoints;
using qzr::filesystem::kSite;
using qzr::filesystem::lu;
namespace fs = qzr::filesystem;

extern "C" {

JNIEXPORT jobjectArray JNICALL
Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getMountPoints(JNIEnv* env, jobject) {
  QZR_TRACE_AS(kSite, kGetMountPoints, 2, "Entry");
  const int count = fs::buildMountList();
  if (count < 0) return nullptr;
  jobjectArray result = fs::toJavaArray(env, count);
  fs::freeMemory();
  if (!result) {
    QZR_TRACE_AS(kSite, kGetMountPoints, 0,
                 "Cannot create the Java array of mount points, returning NULL.");
    return nullptr;
  }
  QZR_TRACE_AS(kSite, kGetMountPoints, 2, "Exit.  Returning mount points.");
  return result;
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalKBytes(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  constexpr const char* fn = "Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalKBytes";
  return capacityQuery(fn, env, mountPoint, [](const struct statvfs& s) {
    QZR_TRACE_AS(kCapacitySite, fn, 2, "statvfs.f_blocks= %lu statvfs.f_frsize= %lu.",
                 lu(s.f_blocks), lu(s.f_frsize));
  }, fs::totalKBytes);
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedKBytes(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  constexpr const char* fn = "Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedKBytes";
  return capacityQuery(fn, env, mountPoint, [](const struct statvfs& s) {
    QZR_TRACE_AS(kCapacitySite, fs::kUsedKBytesDetailFunction, 2,
                 "statvfs.f_blocks= %lu, statvfs.f_bfree= %lu, statvfs.f_frsize= %lu.",
                 lu(s.f_blocks), lu(s.f_bfree), lu(s.f_frsize));
  }, fs::usedKBytes);
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getAvailKBytes(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  constexpr const char* fn = "Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getAvailKBytes";
  return capacityQuery(fn, env, mountPoint, [](const struct statvfs& s) {
    QZR_TRACE_AS(kCapacitySite, fn, 2, "statvfs.f_bavail= %lu, statvfs.f_frsize= %lu.",
                 lu(s.f_bavail), lu(s.f_frsize));
  }, fs::availKBytes);
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalInodeNumber(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  constexpr const char* fn =
      "Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalInodeNumber";
  return capacityQuery(fn, env, mountPoint, [](const struct statvfs& s) {
    QZR_TRACE_AS(kCapacitySite, fn, 2, "statvfs.f_files= %lu.", lu(s.f_files));
  }, fs::totalInodes);
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedInodeNumber(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  constexpr const char* fn =
      "Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedInodeNumber";
  return capacityQuery(fn, env, mountPoint, [](const struct statvfs& s) {
    QZR_TRACE_AS(kCapacitySite, fn, 2, "statvfs.f_files= %lu, statvfs.f_ffree= %lu.", lu(s.f_files),
                 lu(s.f_ffree));
  }, fs::usedInodes);
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getAvailInodeNumber(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  constexpr const char* fn =
      "Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getAvailInodeNumber";
  return capacityQuery(fn, env, mountPoint, [](const struct statvfs& s) {
    QZR_TRACE_AS(kCapacitySite, fn, 2, "statvfs.f_favail= %lu.", lu(s.f_favail));
  }, fs::availInodes);
}

}  // extern "C"
