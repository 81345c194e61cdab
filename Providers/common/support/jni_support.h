// Small owners and helpers for the JNI faces of the providers.
//
// Every owner releases what it holds in its destructor and calls only functions that JNI allows
// while an exception is pending (Release*, DeleteLocalRef, PopLocalFrame), so a method may return
// early after a callback threw. A null string or array from Java is never handed to JNI: the
// owner just reports null and the method answers its failure value.
#ifndef QZR_JNI_SUPPORT_H
#define QZR_JNI_SUPPORT_H

#include <jni.h>

#include <cstddef>

namespace qzr::jni {

// True when a Java exception is pending; no further JNI call but the releases may follow then.
inline bool pending(JNIEnv* env) { return env->ExceptionCheck() == JNI_TRUE; }

// The modified UTF-8 characters of a Java string, for the length of a scope.
class UtfChars {
 public:
  UtfChars(JNIEnv* env, jstring s)
      : env_(env), s_(s), p_(s ? env->GetStringUTFChars(s, nullptr) : nullptr) {}
  ~UtfChars() {
    if (p_) env_->ReleaseStringUTFChars(s_, p_);
  }
  UtfChars(const UtfChars&) = delete;
  UtfChars& operator=(const UtfChars&) = delete;
  // Null for a null string or when the characters could not be had.
  const char* get() const { return p_; }

 private:
  JNIEnv* env_;
  jstring s_;
  const char* p_;
};

// The elements of a Java byte array, copied out or pinned, released without writing back.
class ByteArrayElements {
 public:
  ByteArrayElements(JNIEnv* env, jbyteArray a)
      : env_(env), a_(a), p_(a ? env->GetByteArrayElements(a, nullptr) : nullptr),
        n_(p_ ? static_cast<std::size_t>(env->GetArrayLength(a)) : 0) {}
  ~ByteArrayElements() {
    if (p_) env_->ReleaseByteArrayElements(a_, p_, JNI_ABORT);
  }
  ByteArrayElements(const ByteArrayElements&) = delete;
  ByteArrayElements& operator=(const ByteArrayElements&) = delete;
  const char* data() const { return reinterpret_cast<const char*>(p_); }  // null for a null array
  std::size_t size() const { return n_; }

 private:
  JNIEnv* env_;
  jbyteArray a_;
  jbyte* p_;
  std::size_t n_;
};

// A local reference deleted at the end of its scope.
template <class T>
class LocalRef {
 public:
  LocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
  ~LocalRef() {
    if (ref_) env_->DeleteLocalRef(ref_);
  }
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
  T get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  JNIEnv* env_;
  T ref_;
};

// A frame of local references, popped (and every reference in it deleted) at the end of its scope.
class LocalFrame {
 public:
  LocalFrame(JNIEnv* env, jint capacity) : env_(env), pushed_(env->PushLocalFrame(capacity) == 0) {}
  ~LocalFrame() {
    if (pushed_) env_->PopLocalFrame(nullptr);
  }
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;
  bool ok() const { return pushed_; }  // false: out of memory, an exception is pending

 private:
  JNIEnv* env_;
  bool pushed_;
};

// Makes an OutOfMemoryError pending, unless an exception is pending already: for a native
// allocation that failed where Java must learn that the answer is missing or incomplete.
void throwOutOfMemory(JNIEnv* env);

// A new Java string from native bytes, through the modified UTF-8 conversion. Null when the
// bytes pointer is null (nothing pending then) or when the string could not be made: then an
// exception is always pending, an OutOfMemoryError when memory ran out, whether in the JVM or
// in the conversion's own native buffer.
jstring newString(JNIEnv* env, const char* bytes);
jstring newString(JNIEnv* env, const char* bytes, std::size_t length);

}  // namespace qzr::jni

#endif
