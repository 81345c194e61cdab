/*
 * Stands in for a JVM by filling a JNI function table with static handlers, each of which records
 * what the library does to objects kept in `objects_`. A handle is a raw pointer to an `Object`,
 * and no `Object` is freed before its `FakeJni` goes. So tests can inspect deleted references,
 * count live local references and held characters, and read back string and array contents.
 * `NewStringUTF` can be made to fail and leave an exception pending. Most handlers also check that
 * nothing is called while an exception is pending.
 */
#include "fake_jni.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qzr::test {

// One entry per handle the fake hands out; `local` decides whether it counts toward `live_`.
struct FakeJni::Object {
  int kind;  // 0 class, 1 string, 2 array
  std::string text;
  std::vector<jobject> elements;
  bool local;
  bool deleted = false;
};

namespace {
// Every handler reaches its `FakeJni` through this pointer and not through the `JNIEnv`, so calls
// go to the most recently constructed instance.
FakeJni* current = nullptr;
}

FakeJni::FakeJni() {
  table_.FindClass = FindClass;
  table_.GetObjectClass = GetObjectClass;
  table_.NewObjectArray = NewObjectArray;
  table_.SetObjectArrayElement = SetObjectArrayElement;
  table_.NewStringUTF = NewStringUTF;
  table_.GetStringUTFChars = GetStringUTFChars;
  table_.ReleaseStringUTFChars = ReleaseStringUTFChars;
  table_.DeleteLocalRef = DeleteLocalRef;
  table_.ExceptionCheck = ExceptionCheck;
  env_.functions = &table_;
  current = this;
}

// Every `GetStringUTFChars` must have been matched by a release by the time the fake is dropped.
FakeJni::~FakeJni() {
  EXPECT_EQ(heldChars_, 0) << "string characters not released";
  current = nullptr;
}

FakeJni* FakeJni::self(JNIEnv*) { return current; }

// Only local objects raise `live_`, and `mostLive_` keeps the peak, so three locals made and one
// deleted leave `live_` at 2 and `mostLive_` at 3.
jobject FakeJni::make(int kind, std::string text, bool local) {
  objects_.push_back(std::unique_ptr<Object>(new Object{kind, std::move(text), {}, local}));
  if (local) mostLive_ = std::max(mostLive_, ++live_);
  return reinterpret_cast<jobject>(objects_.back().get());
}

// Test inputs are made non-local, so they never show in the live local reference count.
jstring FakeJni::string(const std::string& modifiedUtf8) {
  return static_cast<jstring>(make(1, modifiedUtf8, false));
}

// A null handle reads as "<null>", which lets a failed text answer be compared as a string.
std::string FakeJni::text(jobject s) {
  return s ? reinterpret_cast<Object*>(s)->text : "<null>";
}

std::vector<std::string> FakeJni::strings(jobjectArray a) {
  std::vector<std::string> out;
  for (jobject e : reinterpret_cast<Object*>(a)->elements) out.push_back(text(e));
  return out;
}

jclass JNICALL FakeJni::FindClass(JNIEnv* env, const char* name) {
  EXPECT_FALSE(self(env)->pending_) << "FindClass with an exception pending";
  EXPECT_STREQ(name, "java/lang/String");
  ++self(env)->classLookups_;
  return static_cast<jclass>(self(env)->make(0, name, true));
}

jclass JNICALL FakeJni::GetObjectClass(JNIEnv* env, jobject o) {
  EXPECT_FALSE(self(env)->pending_) << "GetObjectClass with an exception pending";
  EXPECT_EQ(reinterpret_cast<Object*>(o)->kind, 1) << "only strings here";
  return static_cast<jclass>(self(env)->make(0, "java/lang/String", true));
}

jobjectArray JNICALL FakeJni::NewObjectArray(JNIEnv* env, jsize n, jclass, jobject init) {
  EXPECT_FALSE(self(env)->pending_) << "NewObjectArray with an exception pending";
  EXPECT_GE(n, 0);
  auto a = static_cast<jobjectArray>(self(env)->make(2, "", true));
  // Every slot starts as `init`, as `NewObjectArray` does in JNI.
  reinterpret_cast<Object*>(a)->elements.assign(static_cast<std::size_t>(n), init);
  return a;
}

void JNICALL FakeJni::SetObjectArrayElement(JNIEnv* env, jobjectArray a, jsize i, jobject v) {
  EXPECT_FALSE(self(env)->pending_) << "SetObjectArrayElement with an exception pending";
  auto& elements = reinterpret_cast<Object*>(a)->elements;
  ASSERT_TRUE(i >= 0 && static_cast<std::size_t>(i) < elements.size()) << "index " << i;
  ASSERT_FALSE(v && reinterpret_cast<Object*>(v)->deleted) << "a deleted reference stored";
  elements[static_cast<std::size_t>(i)] = v;
}

jstring JNICALL FakeJni::NewStringUTF(JNIEnv* env, const char* bytes) {
  FakeJni* f = self(env);
  EXPECT_FALSE(f->pending_) << "NewStringUTF with an exception pending";
  // `newStrings_` only counts once failing is armed. With `failNewStringFrom_` at 2, the first two
  // calls succeed, and the third and every later call return null with an exception pending.
  if (f->failNewStringFrom_ >= 0 && f->newStrings_++ >= f->failNewStringFrom_) {
    f->pending_ = true;
    return nullptr;
  }
  return static_cast<jstring>(f->make(1, bytes, true));
}

const char* JNICALL FakeJni::GetStringUTFChars(JNIEnv* env, jstring s, jboolean* isCopy) {
  EXPECT_NE(s, nullptr) << "GetStringUTFChars of a null string";
  EXPECT_EQ(isCopy, nullptr);
  // The pointer is into the object's own text, so the release check can compare addresses.
  ++self(env)->heldChars_;
  return reinterpret_cast<Object*>(s)->text.c_str();
}

void JNICALL FakeJni::ReleaseStringUTFChars(JNIEnv* env, jstring s, const char* chars) {
  EXPECT_EQ(chars, reinterpret_cast<Object*>(s)->text.c_str());
  --self(env)->heldChars_;
}

void JNICALL FakeJni::DeleteLocalRef(JNIEnv* env, jobject o) {
  auto* obj = reinterpret_cast<Object*>(o);
  EXPECT_TRUE(obj->local && !obj->deleted) << "DeleteLocalRef of no live local reference";
  // The object is marked, not freed, so a later store of it can be caught.
  obj->deleted = true;
  --self(env)->live_;
}

jboolean JNICALL FakeJni::ExceptionCheck(JNIEnv* env) {
  return self(env)->pending_ ? JNI_TRUE : JNI_FALSE;
}

}  // namespace qzr::test
