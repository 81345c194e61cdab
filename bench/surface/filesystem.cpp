// The file-system library's surface floor. getMountPoints reads /proc/mounts whole and hands out
// the kept mount points as byte arrays, last-listed first; each capacity method asks statvfs for
// the mount point it is given.
#include <jni.h>

#include <sys/statvfs.h>

#include <climits>
#include <cstring>
#include <vector>

#include "floor.h"

namespace {

// The word at p, cut off with a NUL in place; p moves past it.
char* word(char*& p) {
  char* start = p;
  while (*p && *p != ' ' && *p != '\n') ++p;
  // Ends the word in place and steps past the separator; at the buffer's end p stays on the NUL,
  // so later calls give empty words.
  if (*p) *p++ = '\0';
  return start;
}

// Turns the octal escapes of /proc/mounts (\040 and the like) back into their bytes.
void decode(char* s) {
  char* out = s;
  for (const char* in = s; *in;) {
    // A first digit of 0 to 3 keeps the value within a byte: \040 is 4*8 = 32, a space; \134 is
    // 64+24+4 = 92, a backslash.
    if (in[0] == '\\' && in[1] >= '0' && in[1] <= '3' && in[2] && in[3]) {
      *out++ = static_cast<char>((in[1] - '0') * 64 + (in[2] - '0') * 8 + (in[3] - '0'));
      in += 4;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

// Drops a device named "none", any device containing ':', and the listed types.
bool kept(const char* device, const char* type) {
  static const char* const filtered[] = {"devpts", "autofs", "proc",   "usbdevfs",
                                         "usbfs",  "subfs",  "binfmt_misc", "shm",
                                         "tmpfs",  "rootfs", "devfs"};
  if (std::strcmp(device, "none") == 0 || std::strchr(device, ':')) return false;
  for (const char* t : filtered) {
    if (std::strcmp(type, t) == 0) return false;
  }
  return true;
}

// Copies the mount point bytes into a NUL-terminated path cut at PATH_MAX, asks statvfs, and
// applies figure; -1 when statvfs fails.
template <class F>
jdouble capacity(JNIEnv* env, jbyteArray mountPoint, F figure) {
  char path[PATH_MAX + 1];
  jsize n = env->GetArrayLength(mountPoint);
  if (n > PATH_MAX) n = PATH_MAX;
  env->GetByteArrayRegion(mountPoint, 0, n, reinterpret_cast<jbyte*>(path));
  path[n] = '\0';
  struct statvfs s;
  if (statvfs(path, &s) != 0) return -1.0;
  return figure(s);
}

// Blocks times fragment size in KiB, done in double so the product cannot overflow: 1000 blocks of
// 4096 bytes give 4000.0.
double kb(unsigned long long blocks, unsigned long frsize) {
  return static_cast<double>(blocks) * (static_cast<double>(frsize) / 1024.0);
}

}  // namespace

extern "C" {

JNIEXPORT jobjectArray JNICALL
Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getMountPoints(JNIEnv* env, jobject) {
  // Static because points hold pointers into buf; they stay valid until the next call reads over
  // it.
  static surface::Buffer buf;
  static std::vector<const char*> points;
  // Null when /proc/mounts cannot be read.
  if (!surface::readAll("/proc/mounts", buf)) return nullptr;
  points.clear();
  for (char* p = buf.data; *p;) {
    char* device = word(p);
    char* mountPoint = word(p);
    char* type = word(p);
    while (*p && *p != '\n') ++p;
    if (*p) ++p;
    if (!kept(device, type)) continue;
    // Decoded in place, which only shortens the word.
    decode(mountPoint);
    points.push_back(mountPoint);
  }
  const jsize count = static_cast<jsize>(points.size());
  jobjectArray array = nullptr;
  // Filled in reverse, so mounts listed A, B, C come out C, B, A.
  for (jsize i = 0; i < count; ++i) {
    const char* point = points[count - 1 - i];
    const jsize n = static_cast<jsize>(std::strlen(point));
    jbyteArray bytes = env->NewByteArray(n);
    env->SetByteArrayRegion(bytes, 0, n, reinterpret_cast<const jbyte*>(point));
    // The array class is taken from the first byte array, so no FindClass is needed when any mount
    // is kept.
    if (!array) {
      jclass byteArrayClass = env->GetObjectClass(bytes);
      array = env->NewObjectArray(count, byteArrayClass, nullptr);
      env->DeleteLocalRef(byteArrayClass);
    }
    env->SetObjectArrayElement(array, i, bytes);
    env->DeleteLocalRef(bytes);
  }
  // With no kept mounts, an empty byte[][] array.
  if (!array) array = env->NewObjectArray(0, env->FindClass("[B"), nullptr);
  return array;
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalKBytes(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  return capacity(env, mountPoint, [](const struct statvfs& s) { return kb(s.f_blocks, s.f_frsize); });
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedKBytes(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  // Used is total minus every free block, including those only root may use, so used plus avail
  // can fall short of total.
  return capacity(env, mountPoint,
                  [](const struct statvfs& s) { return kb(s.f_blocks - s.f_bfree, s.f_frsize); });
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getAvailKBytes(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  // f_bavail counts the free blocks open to unprivileged users.
  return capacity(env, mountPoint, [](const struct statvfs& s) { return kb(s.f_bavail, s.f_frsize); });
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getTotalInodeNumber(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  return capacity(env, mountPoint,
                  [](const struct statvfs& s) { return static_cast<double>(s.f_files); });
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getUsedInodeNumber(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  // Used inodes are total minus every free inode.
  return capacity(env, mountPoint,
                  [](const struct statvfs& s) { return static_cast<double>(s.f_files - s.f_ffree); });
}

JNIEXPORT jdouble JNICALL Java_com_halvex_zelmox_ep_providers_QZRFileSystem_getAvailInodeNumber(
    JNIEnv* env, jobject, jbyteArray mountPoint) {
  // f_favail counts the free inodes open to unprivileged users.
  return capacity(env, mountPoint,
                  [](const struct statvfs& s) { return static_cast<double>(s.f_favail); });
}

}  // extern "C"
