// A stand-in for the JVM's JNIEnv, for calling native methods without a JVM. It implements the
// functions the libraries' list-making and name-taking code calls: classes of strings and byte
// arrays, strings, byte arrays and object arrays of either. It keeps every object it makes, counts
// the local references native code holds and the string characters it has not released, logs
// every call, can make chosen calls fail as a JVM out of memory would (null result, exception
// pending), and reports every misuse as a test failure: a call other than a release made with an
// exception pending, an index out of bounds, an element of the wrong kind, a reference deleted
// twice or stored after its deletion.
#ifndef QZR_TEST_FAKE_JNI_H
#define QZR_TEST_FAKE_JNI_H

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
  ~FakeJni();
  FakeJni(const FakeJni&) = delete;
  FakeJni& operator=(const FakeJni&) = delete;

  JNIEnv* env() { return &env_; }

  // Arguments as a Java caller passes them: the caller's, not local references of the call.
  jstring string(const std::string& modifiedUtf8);
  jbyteArray bytes(const std::string& content);

  // The bytes of a string (null as "<null>"), and the strings of an object array.
  static std::string text(jobject s);
  static std::vector<std::string> strings(jobjectArray array);
  // The byte arrays of an object array, in order; nullopt for a null element.
  static std::vector<std::optional<std::string>> elements(jobjectArray array);

  // Makes the nth call (from 1) of the named JNI function fail; with `onward`, every later one too.
  void failCall(const std::string& function, int nth, bool onward = false) {
    failures_[function] = Failure{nth, onward};
  }

  int liveRefs() const { return live_; }
  int peakRefs() const { return peak_; }
  int heldChars() const { return heldChars_; }
  int callsOf(const std::string& function) const;
  bool exceptionPending() const { return pending_; }
  const std::vector<std::string>& calls() const { return calls_; }    // "NewByteArray 5", ...
  const std::vector<std::string>& misuse() const { return misuse_; }  // stays empty

 private:
  struct Object {
    enum Kind { Class, String, Bytes, Objects } kind;
    std::string bytes;              // a string's or byte array's content; a class's name
    std::vector<Object*> elements;  // an object array's
    Kind elementKind = Class;       // what an object array holds
    bool native = false;            // made by native code, so reached through local references
  };
  struct Env : JNIEnv_ {
    FakeJni* owner;
  };
  struct Failure {
    int nth;
    bool onward;
  };
  static FakeJni& of(JNIEnv* env) { return *static_cast<Env*>(env)->owner; }
  // A reference is the address of its Object (make). jobject points to an empty class, aligned
  // less than Object, so the way back goes through void*.
  static Object* obj(jobject o) { return static_cast<Object*>(static_cast<void*>(o)); }

  // Logs the call; false when it is to fail (an exception is then pending).
  bool enter(const std::string& function, const std::string& detail = "");
  void misused(const std::string& what);
  jobject make(Object o);  // a new object and a local reference to it, held by native code

  static jclass JNICALL findClass(JNIEnv* env, const char* name);
  static jclass JNICALL getObjectClass(JNIEnv* env, jobject o);
  static jobjectArray JNICALL newObjectArray(JNIEnv* env, jsize length, jclass cls, jobject init);
  static void JNICALL setObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index,
                                            jobject value);
  static jstring JNICALL newStringUTF(JNIEnv* env, const char* bytes);
  static const char* JNICALL getStringUTFChars(JNIEnv* env, jstring s, jboolean* isCopy);
  static void JNICALL releaseStringUTFChars(JNIEnv* env, jstring s, const char* chars);
  static jbyteArray JNICALL newByteArray(JNIEnv* env, jsize length);
  static void JNICALL setByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                         const jbyte* buf);
  static void JNICALL getByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                         jbyte* buf);
  static jsize JNICALL getArrayLength(JNIEnv* env, jarray array);
  static void JNICALL deleteLocalRef(JNIEnv* env, jobject ref);
  static jboolean JNICALL exceptionCheck(JNIEnv* env);

  JNINativeInterface_ table_{};
  Env env_;
  std::deque<Object> objects_;
  std::map<const Object*, int> refs_;  // live local references per object
  std::map<std::string, Failure> failures_;
  std::map<std::string, int> counts_;
  std::vector<std::string> calls_, misuse_;
  int live_ = 0, peak_ = 0, heldChars_ = 0;
  bool pending_ = false;
};

}  // namespace qzr::test

#endif
