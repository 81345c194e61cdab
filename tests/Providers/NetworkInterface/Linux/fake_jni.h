// A JNI environment for calling the native methods without a JVM. It implements the few functions
// the network interface library calls, keeps every object it makes, and counts the local
// references alive at once, the characters handed out and not released, and the strings made.
#ifndef QZR_TEST_FAKE_JNI_H
#define QZR_TEST_FAKE_JNI_H

#include <jni.h>

#include <memory>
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

  // A Java string argument (not a local reference of the call).
  jstring string(const std::string& modifiedUtf8);
  // The bytes of a string the library made, and the elements of an array it made (null
  // elements as "<null>").
  static std::string text(jobject s);
  static std::vector<std::string> strings(jobjectArray a);

  // Makes NewStringUTF fail (null, an exception pending) from its n-th call on (0 = first).
  void failNewStringFrom(int n) { failNewStringFrom_ = n; }

  int liveLocalRefs() const { return live_; }
  int classLookups() const { return classLookups_; }  // FindClass calls
  int mostLiveLocalRefs() const { return mostLive_; }
  int heldChars() const { return heldChars_; }
  bool exceptionPending() const { return pending_; }

 private:
  struct Object;
  static FakeJni* self(JNIEnv* env);
  jobject make(int kind, std::string text, bool local);

  static jclass JNICALL FindClass(JNIEnv*, const char*);
  static jclass JNICALL GetObjectClass(JNIEnv*, jobject);
  static jobjectArray JNICALL NewObjectArray(JNIEnv*, jsize, jclass, jobject);
  static void JNICALL SetObjectArrayElement(JNIEnv*, jobjectArray, jsize, jobject);
  static jstring JNICALL NewStringUTF(JNIEnv*, const char*);
  static const char* JNICALL GetStringUTFChars(JNIEnv*, jstring, jboolean*);
  static void JNICALL ReleaseStringUTFChars(JNIEnv*, jstring, const char*);
  static void JNICALL DeleteLocalRef(JNIEnv*, jobject);
  static jboolean JNICALL ExceptionCheck(JNIEnv*);

  JNINativeInterface_ table_{};
  JNIEnv env_{};
  std::vector<std::unique_ptr<Object>> objects_;
  int live_ = 0, mostLive_ = 0, classLookups_ = 0, heldChars_ = 0, newStrings_ = 0, failNewStringFrom_ = -1;
  bool pending_ = false;
};

}  // namespace qzr::test

#endif
