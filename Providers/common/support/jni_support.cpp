#include "jni_support.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "utf8.h"

namespace qzr::jni {

namespace {

// The conversion's own buffer may find no memory: that is the JVM's out of memory too, so the
// caller sees one kind of failure (null, OutOfMemoryError pending) whichever allocation failed.
jstring convertAndMake(JNIEnv* env, std::string_view view) {
  try {
    std::string converted;
    utf8::appendModified(view, converted);
    return env->NewStringUTF(converted.c_str());
  } catch (const std::bad_alloc&) {
    throwOutOfMemory(env);
    return nullptr;
  }
}

}  // namespace

void throwOutOfMemory(JNIEnv* env) {
  if (pending(env)) return;
  // When the class or the exception cannot be had either, the JVM has made an exception of its
  // own pending (an OutOfMemoryError itself, as a rule).
  jclass oom = env->FindClass("java/lang/OutOfMemoryError");
  if (!oom) return;
  env->ThrowNew(oom, nullptr);
  env->DeleteLocalRef(oom);
}

jstring newString(JNIEnv* env, const char* bytes) {
  if (!bytes) return nullptr;
  std::string_view view(bytes);
  // The usual bytes (ASCII, valid UTF-8 of the BMP) go to the JVM as they are.
  if (utf8::isModifiedUtf8(view)) return env->NewStringUTF(bytes);
  return convertAndMake(env, view);
}

jstring newString(JNIEnv* env, const char* bytes, std::size_t length) {
  if (!bytes) return nullptr;
  return convertAndMake(env, std::string_view(bytes, length));
}

}  // namespace qzr::jni
