// The capacity side of the file-system library: total, used and available space and inodes of
// the file system that holds one mount point, asked of statvfs afresh on every call. Nothing is
// kept between calls.
#include <jni.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/statvfs.h>

#include "QZRFileSystem.h"
#include "trace_support.h"

#define TRACE_AS(function, level, ...)                                                   \
  trace_log((level), "QZRFileSystem", "Providers/Vyr/QZRFileSystem", (function), "none", \
            __VA_ARGS__)
#define TRACE(level, ...) TRACE_AS(__func__, level, __VA_ARGS__)

namespace qzr::filesystem {

namespace {

constexpr double kKilobytesPerByte = 0.0009765625;  // exactly 1/1024

// a - b of two unsigned counts, 0 where the free count exceeds the total: some file systems
// report a free figure above the total for a moment, and the wrapped difference would read as
// billions of terabytes in use.
double difference(unsigned long long a, unsigned long long b) {
  return a >= b ? static_cast<double>(a - b) : 0.0;
}

}  // namespace

int getFsStatus(JNIEnv* env, struct statvfs* status, jbyteArray mountPoint) {
  TRACE(2, "Entry");
  int result = -1;
  if (!mountPoint) {
    TRACE(0, "The input mount point is NULL.");
  } else {
    const jsize length = env->GetArrayLength(mountPoint);
    const std::size_t size = static_cast<std::size_t>(length) + 1;
    char* path = static_cast<char*>(std::calloc(size, 1));
    if (!path) {
      TRACE(0, "Could not allocate %d bytes.", length < INT_MAX ? length + 1 : INT_MAX);
    } else {
      env->GetByteArrayRegion(mountPoint, 0, length, reinterpret_cast<jbyte*>(path));
      path[length] = '\0';
      if (std::memchr(path, '\0', static_cast<std::size_t>(length))) {
        // The name would end at that byte and statvfs would answer for another path.
        TRACE(0, "The input mount point %s holds a NUL byte.", path);
      } else {
        result = statvfs(path, status);
        if (result < 0) {
          const int error = errno;
          TRACE(0, "statvfs of %s failed with error %s.", path, std::strerror(error));
        } else {
          TRACE(2, "statvfs of %s completed successfully.", path);
        }
      }
      std::free(path);
    }
  }
  TRACE(2, "Exit.  Returning %d.", result);
  return result;
}

double totalKBytes(const struct statvfs& s) {
  return static_cast<double>(s.f_blocks) * (static_cast<double>(s.f_frsize) * kKilobytesPerByte);
}

double usedKBytes(const struct statvfs& s) {
  return difference(s.f_blocks, s.f_bfree) *
         (static_cast<double>(s.f_frsize) * kKilobytesPerByte);
}

double availKBytes(const struct statvfs& s) {
  return static_cast<double>(s.f_bavail) * (static_cast<double>(s.f_frsize) * kKilobytesPerByte);
}

double totalInodes(const struct statvfs& s) { return static_cast<double>(s.f_files); }

double usedInodes(const struct statvfs& s) { return difference(s.f_files, s.f_ffree); }

double availInodes(const struct statvfs& s) { return static_cast<double>(s.f_favail); }

}  // namespace qzr::filesystem

// The Java face: the six capacity methods of com.halvex.zelmox.ep.providers.QZRFileSystem.

namespace {

using qzr::filesystem::getFsStatus;
namespace fs = qzr::filesystem;

// The detail records print the counts with %lu, the platform's unsigned long.
unsigned long lu(unsigned long long v) { return static_cast<unsigned long>(v); }

// Asks getFsStatus and answers value(status), or -1.0 when it fails. `detail` writes the
// method's detail record on success. The caller's name goes into the records.
template <class Detail, class Value>
jdouble capacityQuery(const char* function, JNIEnv* env, jbyteArray mountPoint, Detail detail,
                      Value value) {
  TRACE_AS(function, 2, "Entry");
  double answer = -1.0;
  struct statvfs status;
  if (getFsStatus(env, &status, mountPoint) == 0) {
    detail(status);
    answer = value(status);
  }
  TRACE_AS(function, 2, "Returning %lf.", answer);
  return answer;
}

}  // namespace

extern "C" {

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalKBytes(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  const char* fn = __func__;
  return capacityQuery(fn, env, mountPoint, [fn](const struct statvfs& s) {
    TRACE_AS(fn, 2, "statvfs.f_blocks= %lu statvfs.f_frsize= %lu.", lu(s.f_blocks), lu(s.f_frsize));
  }, fs::totalKBytes);
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedKBytes(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  // This method's detail record has always carried the name with its calling-convention word
  // in front; readers of the trace match on it.
  return capacityQuery(__func__, env, mountPoint, [](const struct statvfs& s) {
    TRACE_AS("JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedKBytes", 2,
             "statvfs.f_blocks= %lu, statvfs.f_bfree= %lu, statvfs.f_frsize= %lu.",
             lu(s.f_blocks), lu(s.f_bfree), lu(s.f_frsize));
  }, fs::usedKBytes);
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getAvailKBytes(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  const char* fn = __func__;
  return capacityQuery(fn, env, mountPoint, [fn](const struct statvfs& s) {
    TRACE_AS(fn, 2, "statvfs.f_bavail= %lu, statvfs.f_frsize= %lu.", lu(s.f_bavail),
             lu(s.f_frsize));
  }, fs::availKBytes);
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalInodeNumber(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  const char* fn = __func__;
  return capacityQuery(fn, env, mountPoint, [fn](const struct statvfs& s) {
    TRACE_AS(fn, 2, "statvfs.f_files= %lu.", lu(s.f_files));
  }, fs::totalInodes);
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedInodeNumber(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  const char* fn = __func__;
  return capacityQuery(fn, env, mountPoint, [fn](const struct statvfs& s) {
    TRACE_AS(fn, 2, "statvfs.f_files= %lu, statvfs.f_ffree= %lu.", lu(s.f_files), lu(s.f_ffree));
  }, fs::usedInodes);
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getAvailInodeNumber(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  const char* fn = __func__;
  return capacityQuery(fn, env, mountPoint, [fn](const struct statvfs& s) {
    TRACE_AS(fn, 2, "statvfs.f_favail= %lu.", lu(s.f_favail));
  }, fs::availInodes);
}

}  // extern "C"
