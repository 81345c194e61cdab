// The listing side of the file-system library: the mount points of /proc/mounts that pass a fixed
// filter on device and file-system type, handed to Java as an array of byte arrays.
#include "QZRFileSystem.h"

#include <jni.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "procfs.h"
#include "trace_support.h"

#define TRACE_AS(function, level, ...)                                                    \
  trace_log((level), "QZRFileSystem", "Providers/Linux/QZRFileSystem", (function), "none", \
            __VA_ARGS__)

namespace qzr::filesystem {

namespace {

constexpr const char* kMounts = "/proc/mounts";
constexpr const char* kGetMountPoints =
    "Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getMountPoints";

// Pseudo and memory-backed file-system types, compared whole and case-sensitively.
constexpr const char* kFilteredTypes[] = {"devpts", "autofs", "proc",  "usbdevfs", "usbfs",
                                          "subfs",  "binfmt_misc",     "shm",      "tmpfs",
                                          "rootfs", "devfs"};

// The mount table is read whole into a buffer that starts at 16 KiB and doubles up to 1 GiB.
constexpr std::size_t kFirstBuffer = 16384;
constexpr std::size_t kLastBuffer = std::size_t{1} << 30;

// The listing under way. Each thread has its own, so two listings at once cannot free each
// other's elements; between listings it is empty.
thread_local MountElem* head = nullptr;

// Reads the whole file into a NUL-terminated buffer of malloc'd storage, so that every line is
// seen whole however long it is (a mount with many overlay layers writes options of several
// kilobytes). Returns null when the file cannot be opened, or when the buffer cannot grow: then
// *failedSize is the size that could not be had (0 otherwise).
char* readWholeFile(const char* path, std::size_t* length, std::size_t* failedSize) {
  *failedSize = 0;
  int fd = procfs::open(path, O_RDONLY);
  if (fd < 0) return nullptr;
  std::size_t size = kFirstBuffer;
  std::size_t used = 0;
  char* buf = static_cast<char*>(std::malloc(size));
  if (!buf) *failedSize = size;
  while (buf) {
    if (size - used < 2) {
      char* bigger = size < kLastBuffer ? static_cast<char*>(std::realloc(buf, size * 2)) : nullptr;
      if (!bigger) {
        std::free(buf);
        buf = nullptr;
        *failedSize = size * 2;
        break;
      }
      buf = bigger;
      size *= 2;
    }
    ssize_t n = ::read(fd, buf + used, size - used - 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or a read error that ends the file as fgets would
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!buf) return nullptr;
  buf[used] = '\0';
  *length = used;
  return buf;
}

// Cuts the next word out of the line in place and returns it, or null at the line's end. Words
// are separated by blanks and tabs only: the kernel escapes those two inside a field, but not a
// carriage return, vertical tab or form feed, which therefore belong to the field.
char* nextWord(char** cursor) {
  char* p = *cursor;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '\0') {
    *cursor = p;
    return nullptr;
  }
  char* word = p;
  while (*p && *p != ' ' && *p != '\t') ++p;
  if (*p) *p++ = '\0';
  *cursor = p;
  return word;
}

// Links a copy of the mount point in front of the list; false (with the failure record
// written) when storage runs out.
bool addMountPoint(const char* mountPoint) {
  auto* elem = static_cast<MountElem*>(std::malloc(sizeof(MountElem)));
  if (!elem) {
    TRACE_AS(kGetMountPoints, 0, "Cannot allocate memory of size %d, returning NULL.",
             static_cast<int>(sizeof(MountElem)));
    return false;
  }
  elem->mountPoint = strdup(mountPoint);
  if (!elem->mountPoint) {
    std::free(elem);
    TRACE_AS(kGetMountPoints, 0, "Cannot allocate memory of size %d, returning NULL.",
             static_cast<int>(std::strlen(mountPoint) + 1));
    return false;
  }
  elem->next = head;
  head = elem;
  return true;
}

}  // namespace

MountElem* mountListHead() { return head; }

void freeMemory() {
  QZR_TRACE(2, "QZRFileSystem", "Providers/Linux/QZRFileSystem", "Entry.");
  MountElem* elem = head;
  while (elem) {
    MountElem* next = elem->next;
    std::free(elem->mountPoint);
    std::free(elem);
    elem = next;
  }
  head = nullptr;
  QZR_TRACE(2, "QZRFileSystem", "Providers/Linux/QZRFileSystem", "Exit.");
}

void decodeMountField(char* field) {
  char* out = field;
  for (const char* in = field; *in;) {
    if (in[0] == '\\' && in[1] && in[2] && in[3]) {
      const char c = in[1] == '0' && in[2] == '4' && in[3] == '0'   ? ' '
                     : in[1] == '0' && in[2] == '1' && in[3] == '1' ? '\t'
                     : in[1] == '0' && in[2] == '1' && in[3] == '2' ? '\n'
                     : in[1] == '1' && in[2] == '3' && in[3] == '4' ? '\\'
                                                                    : '\0';
      if (c) {
        *out++ = c;
        in += 4;
        continue;
      }
    }
    *out++ = *in++;
  }
  *out = '\0';
}

bool isFilteredMount(const char* device, const char* type) {
  if (std::strcmp(device, "none") == 0 || std::strchr(device, ':')) return true;
  for (const char* t : kFilteredTypes) {
    if (std::strcmp(type, t) == 0) return true;
  }
  return false;
}

int buildMountList() {
  std::size_t length = 0;
  std::size_t failedSize = 0;
  char* text = readWholeFile(kMounts, &length, &failedSize);
  if (!text) {
    if (failedSize) {
      TRACE_AS(kGetMountPoints, 0, "Cannot allocate memory of size %d, returning NULL.",
               failedSize > INT_MAX ? INT_MAX : static_cast<int>(failedSize));
    } else {
      TRACE_AS(kGetMountPoints, 0, "Cannot open %s, returning NULL.", kMounts);
    }
    return -1;
  }
  head = nullptr;
  int count = 0;
  char* const end = text + length;
  for (char* line = text; line < end;) {
    char* newline = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    char* following = newline ? newline + 1 : end;
    if (newline) *newline = '\0';
    char* cursor = line;
    char* device = nextWord(&cursor);
    char* mountPoint = device ? nextWord(&cursor) : nullptr;
    char* type = mountPoint ? nextWord(&cursor) : nullptr;
    line = following;
    if (!type) continue;  // fewer than three words: nothing to list
    decodeMountField(device);
    decodeMountField(mountPoint);
    decodeMountField(type);
    TRACE_AS(kGetMountPoints, 3, "Mount properties:  device: %s, type: %s, mount point: %s.",
             device, type, mountPoint);
    if (isFilteredMount(device, type)) continue;
    TRACE_AS(kGetMountPoints, 3, "Mount point meets test criteria and will be added.");
    if (!addMountPoint(mountPoint)) {
      freeMemory();
      std::free(text);
      return -1;
    }
    ++count;
  }
  std::free(text);
  return count;
}

}  // namespace qzr::filesystem

// The Java face: QZRFileSystem.getMountPoints.

namespace qzr::filesystem {

namespace {

// The listed mount points as a Java byte[][], newest element first. Each byte array is let go as
// soon as the result holds it, so a machine with hundreds of mounts never has more than a few
// local references alive. Null when the JVM could not make an object (its exception is pending).
jobjectArray toJavaArray(JNIEnv* env, int count) {
  jclass byteArrayClass = env->FindClass("[B");
  if (!byteArrayClass) return nullptr;
  jobjectArray array = env->NewObjectArray(count, byteArrayClass, nullptr);
  env->DeleteLocalRef(byteArrayClass);
  if (!array) return nullptr;
  int i = 0;
  for (MountElem* elem = head; elem && i < count; elem = elem->next, ++i) {
    const auto n = static_cast<jsize>(std::strlen(elem->mountPoint));
    jbyteArray bytes = env->NewByteArray(n);
    if (!bytes) {
      env->DeleteLocalRef(array);
      return nullptr;
    }
    env->SetByteArrayRegion(bytes, 0, n, reinterpret_cast<const jbyte*>(elem->mountPoint));
    env->SetObjectArrayElement(array, i, bytes);
    env->DeleteLocalRef(bytes);
    TRACE_AS(kGetMountPoints, 3, "Adding mount point %s:  %d of %d.", elem->mountPoint, i + 1,
             count);
  }
  return array;
}

}  // namespace

}  // namespace qzr::filesystem

extern "C" JNIEXPORT jobjectArray JNICALL
Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getMountPoints(JNIEnv* env, jobject) {
  using qzr::filesystem::kGetMountPoints;
  TRACE_AS(kGetMountPoints, 2, "Entry");
  const int count = qzr::filesystem::buildMountList();
  if (count < 0) return nullptr;
  jobjectArray result = qzr::filesystem::toJavaArray(env, count);
  qzr::filesystem::freeMemory();
  if (!result) {
    TRACE_AS(kGetMountPoints, 0, "Cannot create the Java array of mount points, returning NULL.");
    return nullptr;
  }
  TRACE_AS(kGetMountPoints, 2, "Exit.  Returning mount points.");
  return result;
}
