// A small stand-in for the JVM's JNIEnv, enough for the file-system library: the class "[B",
// byte arrays and object arrays of them. It counts the local references native code holds, logs
// every call, can make a chosen call fail as a JVM out of memory would (null result, exception
// pending), and notes any call other than a release made while an exception is pending.
#ifndef QZR_FAKE_JNI_H
#define QZR_FAKE_JNI_H

#include <jni.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qzr::test {

class FakeJni {
 public:
  FakeJni();
  FakeJni(const FakeJni&) = delete;
  FakeJni& operator=(const FakeJni&) = delete;

  JNIEnv* env() { return &env_; }

  // A byte array as a Java caller passes it; it is the caller's, not counted below.
  jbyteArray bytes(const std::string& content);
  // The byte arrays of an object array made by native code, in order; nullopt for a null element.
  std::vector<std::optional<std::string>> elements(jobjectArray array) const;

  // Makes the nth call (from 1) of the named JNI function fail.
  void failCall(const std::string& function, int nth) { failures_[function] = nth; }

  int liveRefs() const { return live_; }
  int peakRefs() const { return peak_; }
  bool exceptionPending() const { return pending_; }
  const std::vector<std::string>& calls() const { return calls_; }    // "NewByteArray 5", ...
  const std::vector<std::string>& misuse() const { return misuse_; }  // should stay empty

 private:
  struct Object {
    enum Kind { Class, Bytes, Objects } kind;
    std::string bytes;
    std::vector<Object*> elements;
  };
  struct Env : JNIEnv_ {
    FakeJni* owner;
  };
  static FakeJni& of(JNIEnv* env) { return *static_cast<Env*>(env)->owner; }
  static Object* obj(jobject o) { return reinterpret_cast<Object*>(o); }

  // Logs the call; false when it is to fail (an exception is then pending).
  bool enter(const std::string& function, const std::string& detail = "");
  jobject ref(Object* o);  // a new local reference held by native code

  static jclass findClass(JNIEnv* env, const char* name);
  static jobjectArray newObjectArray(JNIEnv* env, jsize length, jclass cls, jobject init);
  static void setObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index, jobject value);
  static jbyteArray newByteArray(JNIEnv* env, jsize length);
  static void setByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                 const jbyte* buf);
  static void getByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                 jbyte* buf);
  static jsize getArrayLength(JNIEnv* env, jarray array);
  static void deleteLocalRef(JNIEnv* env, jobject ref);
  static jboolean exceptionCheck(JNIEnv* env);

  JNINativeInterface_ table_{};
  Env env_;
  std::deque<Object> objects_;
  std::map<Object*, int> refs_;  // live local references per object
  std::map<std::string, int> failures_;
  std::map<std::string, int> counts_;
  std::vector<std::string> calls_, misuse_;
  int live_ = 0, peak_ = 0;
  bool pending_ = false;
};

}  // namespace qzr::test

#endif
