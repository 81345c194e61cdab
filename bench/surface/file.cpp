// The file library's surface floor. getValues takes each name's bytes (String.getBytes), lstats
// the file, looks its owner and group up, writes its mode string, sums a regular file's contents
// with the library's own compute_crc32, and calls the target's fillData with three new strings.
#include <jni.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>

// C-linkage declaration of the file library's checksum of a file's contents, given its path.
extern "C" uint32_t compute_crc32(const char* path) noexcept;

namespace {

// Writes a ten-character ls-style mode and a NUL into m, which must hold 11 bytes.
void modeString(char* m, mode_t mode) {
  m[0] = S_ISREG(mode)    ? '-'
         : S_ISDIR(mode)  ? 'd'
         : S_ISLNK(mode)  ? 'l'
         : S_ISCHR(mode)  ? 'c'
         : S_ISBLK(mode)  ? 'b'
         : S_ISFIFO(mode) ? 'p'
         : S_ISSOCK(mode) ? 's'
                          : '?';
  const char letters[] = "rwxrwxrwx";
  // The mask walks from owner read to other execute: i=0 tests 0400, i=8 tests 0001.
  for (int i = 0; i < 9; ++i) m[1 + i] = (mode & (0400 >> i)) ? letters[i] : '-';
  // Setuid shows in the owner execute slot, lower-case when that bit is also set; setgid and
  // sticky work the same way in their slots.
  if (mode & S_ISUID) m[3] = (mode & S_IXUSR) ? 's' : 'S';
  if (mode & S_ISGID) m[6] = (mode & S_IXGRP) ? 's' : 'S';
  if (mode & S_ISVTX) m[9] = (mode & S_IXOTH) ? 't' : 'T';
  m[10] = '\0';
}

}  // namespace

extern "C" JNIEXPORT void JNICALL Java_com_halvex_zelmox_ep_providers_QZRFile_getValues(
    JNIEnv* env, jobject, jobject target, jobjectArray fileNames) {
  const jsize n = env->GetArrayLength(fileNames);
  // An empty array returns before any class or method lookup.
  if (n == 0) return;
  jclass targetClass = env->GetObjectClass(target);
  // Name, owner, group, mode string, raw mode, size, access, modify and change times, checksum.
  jmethodID fillData = env->GetMethodID(
      targetClass, "fillData",
      "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IJJJJJ)V");
  jclass stringClass = env->FindClass("java/lang/String");
  // String.getBytes() uses the platform default charset, giving the path bytes the JVM itself
  // would use.
  jmethodID getBytes = env->GetMethodID(stringClass, "getBytes", "()[B");
  char path[PATH_MAX + 1];
  char buf[4096];
  for (jsize i = 0; i < n; ++i) {
    jobject name = env->GetObjectArrayElement(fileNames, i);
    jbyteArray bytes = static_cast<jbyteArray>(env->CallObjectMethod(name, getBytes));
    jsize length = env->GetArrayLength(bytes);
    // Longer names are cut to PATH_MAX bytes, leaving room for the NUL.
    if (length > PATH_MAX) length = PATH_MAX;
    env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(path));
    path[length] = '\0';
    env->DeleteLocalRef(bytes);
    struct stat st;
    // A file lstat cannot reach is skipped with no fillData call.
    if (::lstat(path, &st) != 0) {
      env->DeleteLocalRef(name);
      continue;
    }
    passwd pw;
    passwd* pwFound = nullptr;
    // buf backs both lookups, so the owner name is copied into a Java string before getgrgid_r
    // reuses buf; an unknown owner or group passes null.
    getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &pwFound);
    jstring owner = pwFound ? env->NewStringUTF(pw.pw_name) : nullptr;
    group gr;
    group* grFound = nullptr;
    getgrgid_r(st.st_gid, &gr, buf, sizeof buf, &grFound);
    jstring groupName = grFound ? env->NewStringUTF(gr.gr_name) : nullptr;
    char m[11];
    modeString(m, st.st_mode);
    jstring mode = env->NewStringUTF(m);
    // Only regular files are summed, others pass 0; lstat means a symlink is reported as a link,
    // not as its target.
    const uint32_t crc = S_ISREG(st.st_mode) ? compute_crc32(path) : 0;
    env->CallVoidMethod(target, fillData, name, owner, groupName, mode,
                        static_cast<jint>(st.st_mode), static_cast<jlong>(st.st_size),
                        static_cast<jlong>(st.st_atime), static_cast<jlong>(st.st_mtime),
                        static_cast<jlong>(st.st_ctime), static_cast<jlong>(crc));
    // Local refs are freed every round so a long array does not fill the local reference table.
    env->DeleteLocalRef(name);
    if (owner) env->DeleteLocalRef(owner);
    if (groupName) env->DeleteLocalRef(groupName);
    env->DeleteLocalRef(mode);
  }
}
