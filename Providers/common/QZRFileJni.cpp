// The Java face of the file library: QZRFile.getValues, which describes every file of a name array
// through one call of the target's fillData per file that exists.
#include <jni.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "QZRFile.h"
#include "jni_support.h"
#include "libQZRFile.h"

using qzr::file::checkFileName;
using qzr::file::fileInfo;
using qzr::file::fileReset;
using qzr::file::kSite;
using qzr::jni::ByteArrayElements;
using qzr::jni::LocalRef;
using qzr::jni::newString;
using qzr::jni::pending;
using qzr::jni::throwOutOfMemory;

namespace {

constexpr const char* kFillDataSignature =
    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IJJJJJ)V";

// Releases a filled record's strings at the end of a scope, also when the callback threw.
class FilledRecord {
 public:
  explicit FilledRecord(fileInfo* info) : info_(info) {}
  ~FilledRecord() { fileReset(info_); }
  FilledRecord(const FilledRecord&) = delete;
  FilledRecord& operator=(const FilledRecord&) = delete;

 private:
  fileInfo* info_;
};

// True when the Java string of one of the record's names could not be made: an exception is
// pending, or storage ran out. A null name rightly gives a null string.
bool lost(JNIEnv* env, const LocalRef<jstring>& made, const char* bytes) {
  return pending(env) || (bytes && !made);
}

constexpr const char* kGetValues = "Java_com_halvex_zelmox_ep_providers_QZRFile_getValues";

// For a walk that memory ran out in: the files from this one on are not described, and the
// OutOfMemoryError left pending tells the caller that what fillData received is incomplete.
void outOfMemory(JNIEnv* env) {
  QZR_TRACE_AS(kSite, kGetValues, 0, "Out of memory.  Not every file is described.");
  throwOutOfMemory(env);
}

}  // namespace

extern "C" JNIEXPORT void JNICALL Java_com_halvex_zelmox_ep_providers_QZRFile_getValues(
    JNIEnv* env, jobject, jobject target, jobjectArray fileNames) {
  try {
    LocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
    QZR_TRACE_AS(kSite, kGetValues, 2, "Entry");
    if (pending(env)) {
      QZR_TRACE_AS(kSite, kGetValues, 2, "Exit.");
      return;
    }
    const jsize n = fileNames ? env->GetArrayLength(fileNames) : 0;
    QZR_TRACE_AS(kSite, kGetValues, 3, "Array length = %d", static_cast<int>(n));

    // The lookups are the same for every name, so they are made once per call.
    jmethodID getBytes = nullptr;
    jmethodID fillData = nullptr;
    LocalRef<jclass> fileClass(
        env, n > 0 ? env->FindClass("com/halvex/zelmox/ep/providers/QZRFile") : nullptr);
    if (n > 0) {
      if (!pending(env)) getBytes = env->GetMethodID(stringClass.get(), "getBytes", "()[B");
      if (!pending(env)) fillData = env->GetMethodID(fileClass.get(), "fillData", kFillDataSignature);
      if (pending(env)) {
        QZR_TRACE_AS(kSite, kGetValues, 2, "Exit.");
        return;
      }
      if (!target || !env->IsInstanceOf(target, fileClass.get())) {
        QZR_TRACE_AS(kSite, kGetValues, 1,
                     "The target object is not a QZRFile.  No file is checked.");
        QZR_TRACE_AS(kSite, kGetValues, 2, "Exit.");
        return;
      }
    }

    std::string path;
    for (jsize i = 0; i < n; ++i) {
      LocalRef<jobject> name(env, env->GetObjectArrayElement(fileNames, i));
      if (pending(env)) break;
      if (!name) {
        QZR_TRACE_AS(kSite, kGetValues, 1, "Array element %d is null.  Skipping it.",
                     static_cast<int>(i));
        continue;
      }

      // The name's bytes in the platform's default character set, copied out, and the Java
      // array given back before anything else is done.
      {
        LocalRef<jbyteArray> bytes(
            env, static_cast<jbyteArray>(env->CallObjectMethod(name.get(), getBytes)));
        if (pending(env) || !bytes) break;
        ByteArrayElements elements(env, bytes.get());
        if (!elements.data() && pending(env)) break;
        try {
          path.assign(elements.data() ? elements.data() : "", elements.size());
        } catch (const std::bad_alloc&) {
          QZR_TRACE_AS(kSite, kGetValues, 0, "Exit.  Cannot allocate %d bytes for fileName.",
                       static_cast<int>(elements.size()));
          throwOutOfMemory(env);
          return;
        }
      }
      const bool embeddedNul = std::memchr(path.data(), '\0', path.size()) != nullptr;

      QZR_TRACE_AS(kSite, kGetValues, 2, "Checking for file: %s", path.c_str());
      // A name holding a NUL byte names no file; cut short it would name another one.
      if (embeddedNul) {
        QZR_TRACE_AS(kSite, kGetValues, 1, "The file name holds a NUL byte.  Skipping it.");
        continue;
      }

      fileInfo info;
      if (checkFileName(&info, path.c_str()) != 0) {
        if (errno != ENOMEM) continue;
        outOfMemory(env);
        break;
      }
      FilledRecord filled(&info);
      // newString leaves an exception pending whenever it makes no string of a name.
      LocalRef<jstring> owner(env, newString(env, info.owner));
      if (lost(env, owner, info.owner)) {
        outOfMemory(env);
        break;
      }
      LocalRef<jstring> group(env, newString(env, info.group));
      if (lost(env, group, info.group)) {
        outOfMemory(env);
        break;
      }
      LocalRef<jstring> mode(env, newString(env, info.mode));
      if (lost(env, mode, info.mode)) {
        outOfMemory(env);
        break;
      }
      env->CallVoidMethod(target, fillData, name.get(), owner.get(), group.get(), mode.get(),
                          static_cast<jint>(info.modeBits), static_cast<jlong>(info.size),
                          static_cast<jlong>(info.atime), static_cast<jlong>(info.mtime),
                          static_cast<jlong>(info.ctime), static_cast<jlong>(info.crc));
      // An exception from fillData ends the loop and reaches the caller.
      if (pending(env)) break;
    }
    QZR_TRACE_AS(kSite, kGetValues, 2, "Exit.");
  } catch (const std::bad_alloc&) {
    outOfMemory(env);
  } catch (...) {
    // Nothing above throws but the path copy, which is handled; this keeps any other exception
    // from crossing into the JVM.
  }
}
