// A stand-in for the JVM's JNIEnv, for calling native methods without a JVM. It implements the
// functions the libraries' Java faces call: classes of strings and byte arrays, strings, byte
// arrays and object arrays of either, frames of local references, objects of classes a test
// names with their object fields and the Java methods called on them, an Integer's value, a
// TreeMap's put, and throwing. It keeps every object it makes, counts the local
// references native code holds and the string characters it has not released, logs every call,
// can make chosen calls fail as a JVM out of memory would (null result, exception pending), and
// reports every misuse as a test failure: a call other than a release made with an exception
// pending, an index out of bounds, an element of the wrong kind, a reference deleted twice or
// stored after its deletion, a frame left pushed.
//
// The calls that allocate in a JVM (NewStringUTF, NewObject and NewObjectA, NewObjectArray,
// NewByteArray, PushLocalFrame, ThrowNew) ask the allocation countdown (alloc.h) first, so one
// sweep reaches native, C++ and JNI allocations; the stand-in's own bookkeeping goes around the
// countdown.
#ifndef QZR_TEST_FAKE_JNI_H
#define QZR_TEST_FAKE_JNI_H

#include <jni.h>

#include <cstdarg>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qzr::test {

// The C library's allocator, not counted by the allocation countdown: the stand-in's bookkeeping
// must neither fail nor move the count of the code under test.
template <class T>
struct Uncounted {
  using value_type = T;
  Uncounted() = default;
  template <class U>
  Uncounted(const Uncounted<U>&) {}
  T* allocate(std::size_t n) {
    if (void* p = std::malloc(n * sizeof(T) + 1)) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  template <class U>
  bool operator==(const Uncounted<U>&) const { return true; }
  template <class U>
  bool operator!=(const Uncounted<U>&) const { return false; }
};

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
  jobjectArray strings(const std::vector<std::optional<std::string>>& elements);  // nullopt: null
  jobject instance(const std::string& className);  // also allows the class

  // Every call of a Java method through Call<Type>Method(A): its name, then each argument (an
  // Integer as its value, another object as text(), a number in decimal). String.getBytes
  // answers the string's bytes; TreeMap.put with an Integer key keeps the entry.
  std::vector<std::vector<std::string>> javaCalls() const;

  // The bytes of a string (null as "<null>"), and the strings of an object array.
  static std::string text(jobject s);
  static std::vector<std::string> strings(jobjectArray array);
  // The byte arrays of an object array, in order; nullopt for a null element.
  static std::vector<std::optional<std::string>> elements(jobjectArray array);

  // Makes the nth call (from 1) of the named JNI function fail; with `onward`, every later one too.
  void failCall(const std::string& function, int nth, bool onward = false) {
    failures_[Text(function.begin(), function.end())] = Failure{nth, onward};
  }
  // Lets FindClass, GetMethodID and NewObject serve a class other than those of the lists.
  void allowClass(const std::string& name) { allowed_.emplace_back(name.begin(), name.end()); }

  int liveRefs() const { return live_; }
  int peakRefs() const { return peak_; }
  int heldChars() const { return heldChars_; }  // string characters and array elements
  int framesPushed() const { return static_cast<int>(frames_.size()) - 1; }
  int callsOf(const std::string& function) const;
  bool exceptionPending() const { return pending_; }
  // The class of the pending exception ("java/lang/OutOfMemoryError", ...), empty with none,
  // and the message it was thrown with.
  std::string pendingException() const { return {pendingClass_.data(), pendingClass_.size()}; }
  std::string pendingMessage() const { return {pendingMessage_.data(), pendingMessage_.size()}; }
  void clearException() { pending_ = false, pendingClass_.clear(), pendingMessage_.clear(); }
  std::vector<std::string> calls() const;   // "NewByteArray 5", ...
  std::vector<std::string> misuse() const;  // stays empty

  // The class name of an object made by NewObject ("<null>" for null).
  static std::string className(jobject o);
  // What SetObjectField last stored in the named field of an instance; null when nothing was.
  static jobject field(jobject o, const std::string& name);
  // A TreeMap filled through put, an entry a line in key order: the key, a colon, then each Java
  // method called on the entry's value, as " name=argument" (" setPid=315 setName=init").
  static std::string mapText(jobject map);
  static std::size_t mapSize(jobject map);

 private:
  using Text = std::basic_string<char, std::char_traits<char>, Uncounted<char>>;
  template <class T>
  using Vector = std::vector<T, Uncounted<T>>;
  template <class K, class V>
  using Map = std::map<K, V, std::less<>, Uncounted<std::pair<const K, V>>>;

  struct Object {
    enum Kind { Class, String, Bytes, Objects, Instance } kind;
    Text bytes;                // a string's or byte array's content; a class's name
    Vector<Object*> elements;  // an object array's
    Kind elementKind = Class;  // what an object array holds
    bool native = false;       // made by native code, so reached through local references
    // An instance's (its class's name is in bytes):
    jint number = 0;                   // an Integer's value
    Map<jint, Object*> entries = {};   // a TreeMap's, by the value of each Integer key
    Map<Text, Object*> fields = {};    // object fields set through SetObjectField, by name
    Vector<Vector<Text>> calls = {};   // the Java methods called on it, as javaCalls() has them
  };
  // An argument of a Java method or constructor, of the type the signature gives: 'L' (an object
  // or array), 'J', 'D' (also a float) or 'I' (also boolean, byte, char, short).
  struct Arg {
    char type;
    jobject object;
    long long integer;
    double real;
  };
  using Args = Vector<Arg>;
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

  // Logs the call; false when it is to fail (an exception is then pending). A call that
  // allocates in a JVM also fails when the allocation countdown says so.
  bool enter(std::string_view function, std::string_view detail = {}, bool allocates = false);
  void misused(const std::string& what);
  void throwPending(std::string_view cls, std::string_view message = {});
  jobject make(Object o);  // a new object and a local reference to it, held by native code
  jobject ref(Object* o);  // a new local reference to an object, in the innermost frame
  bool allowed(std::string_view cls) const;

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
  static void JNICALL exceptionClear(JNIEnv* env);
  static jint JNICALL throwNew(JNIEnv* env, jclass cls, const char* message);
  static jint JNICALL pushLocalFrame(JNIEnv* env, jint capacity);
  static jobject JNICALL popLocalFrame(JNIEnv* env, jobject result);
  static jmethodID JNICALL getMethodID(JNIEnv* env, jclass cls, const char* name, const char* sig);
  static jobject JNICALL newObject(JNIEnv* env, jclass cls, jmethodID method, ...);
  static jobject JNICALL newObjectV(JNIEnv* env, jclass cls, jmethodID method, va_list args);
  static jobject JNICALL newObjectA(JNIEnv* env, jclass cls, jmethodID method, const jvalue* args);
  static jfieldID JNICALL getFieldID(JNIEnv* env, jclass cls, const char* name, const char* sig);
  static void JNICALL setObjectField(JNIEnv* env, jobject o, jfieldID field, jobject value);
  static jobject JNICALL getObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index);
  static jboolean JNICALL isInstanceOf(JNIEnv* env, jobject o, jclass cls);
  static jobject JNICALL callObjectMethodV(JNIEnv* env, jobject o, jmethodID method, va_list args);
  static jobject JNICALL callObjectMethodA(JNIEnv* env, jobject o, jmethodID method,
                                           const jvalue* args);
  static void JNICALL callVoidMethodV(JNIEnv* env, jobject o, jmethodID method, va_list args);
  static void JNICALL callVoidMethodA(JNIEnv* env, jobject o, jmethodID method,
                                      const jvalue* args);
  static jbyte* JNICALL getByteArrayElements(JNIEnv* env, jbyteArray array, jboolean* isCopy);
  static void JNICALL releaseByteArrayElements(JNIEnv* env, jbyteArray array, jbyte* elems,
                                               jint mode);
  // The arguments of a call, read as the method's signature ("name (ILjava/lang/String;)V") says.
  static Args arguments(jmethodID method, va_list args);
  static Args arguments(jmethodID method, const jvalue* args);
  jobject construct(jclass cls, jmethodID method, const Args& args);
  jobject callObject(jobject o, jmethodID method, const Args& args);
  void callVoid(jobject o, jmethodID method, const Args& args);
  // Logs a Java method's call with its arguments, also on the instance it was called on.
  void javaCall(Object* receiver, jmethodID method, const Args& args);
  void checkStored(Object* value, const char* where);  // misuse: a deleted reference stored

  JNINativeInterface_ table_{};
  Env env_;
  std::deque<Object, Uncounted<Object>> objects_;
  Map<const Object*, int> refs_;           // live local references per object
  Vector<Map<const Object*, int>> frames_;  // local references made in each frame, outermost first
  Map<Text, Failure> failures_;
  Map<Text, int> counts_;
  Vector<Text> calls_, misuse_, allowed_;
  std::deque<Text, Uncounted<Text>> methods_;  // "name signature"; a jmethodID points to one
  std::deque<Text, Uncounted<Text>> fieldIds_;  // "name signature"; a jfieldID points to one
  Vector<Vector<Text>> javaCalls_;
  int live_ = 0, peak_ = 0, heldChars_ = 0;
  bool pending_ = false;
  Text pendingClass_, pendingMessage_;
};

}  // namespace qzr::test

#endif
