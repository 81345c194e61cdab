#include "fake_jni.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace qzr::test {

FakeJni::FakeJni() {
  table_.FindClass = findClass;
  table_.GetObjectClass = getObjectClass;
  table_.NewObjectArray = newObjectArray;
  table_.SetObjectArrayElement = setObjectArrayElement;
  table_.NewStringUTF = newStringUTF;
  table_.GetStringUTFChars = getStringUTFChars;
  table_.ReleaseStringUTFChars = releaseStringUTFChars;
  table_.NewByteArray = newByteArray;
  table_.SetByteArrayRegion = setByteArrayRegion;
  table_.GetByteArrayRegion = getByteArrayRegion;
  table_.GetArrayLength = getArrayLength;
  table_.DeleteLocalRef = deleteLocalRef;
  table_.ExceptionCheck = exceptionCheck;
  env_.functions = &table_;
  env_.owner = this;
}

FakeJni::~FakeJni() { EXPECT_EQ(heldChars_, 0) << "string characters not released"; }

jstring FakeJni::string(const std::string& modifiedUtf8) {
  objects_.push_back(Object{Object::String, modifiedUtf8, {}});
  return reinterpret_cast<jstring>(&objects_.back());
}

jbyteArray FakeJni::bytes(const std::string& content) {
  objects_.push_back(Object{Object::Bytes, content, {}});
  return reinterpret_cast<jbyteArray>(&objects_.back());
}

std::string FakeJni::text(jobject s) { return s ? obj(s)->bytes : "<null>"; }

std::vector<std::string> FakeJni::strings(jobjectArray array) {
  std::vector<std::string> out;
  for (const Object* e : obj(array)->elements) out.push_back(e ? e->bytes : "<null>");
  return out;
}

std::vector<std::optional<std::string>> FakeJni::elements(jobjectArray array) {
  std::vector<std::optional<std::string>> out;
  for (const Object* e : obj(array)->elements) {
    out.push_back(e ? std::optional<std::string>(e->bytes) : std::nullopt);
  }
  return out;
}

int FakeJni::callsOf(const std::string& function) const {
  auto c = counts_.find(function);
  return c == counts_.end() ? 0 : c->second;
}

bool FakeJni::enter(const std::string& function, const std::string& detail) {
  calls_.push_back(detail.empty() ? function : function + " " + detail);
  if (pending_) misused(function + " called with an exception pending");
  const int n = ++counts_[function];
  auto f = failures_.find(function);
  if (f != failures_.end() && (n == f->second.nth || (f->second.onward && n > f->second.nth))) {
    pending_ = true;
    return false;
  }
  return true;
}

void FakeJni::misused(const std::string& what) {
  misuse_.push_back(what);
  ADD_FAILURE() << "JNI misuse: " << what;
}

jobject FakeJni::make(Object o) {
  o.native = true;
  objects_.push_back(std::move(o));
  Object* made = &objects_.back();
  ++refs_[made];
  if (++live_ > peak_) peak_ = live_;
  return reinterpret_cast<jobject>(made);
}

jclass JNICALL FakeJni::findClass(JNIEnv* env, const char* name) {
  FakeJni& f = of(env);
  if (!f.enter("FindClass", name)) return nullptr;
  const std::string n = name;
  if (n != "[B" && n != "java/lang/String") f.misused("FindClass of " + n + ", no class of a list");
  return static_cast<jclass>(f.make(Object{Object::Class, n, {}}));
}

jclass JNICALL FakeJni::getObjectClass(JNIEnv* env, jobject o) {
  FakeJni& f = of(env);
  if (!f.enter("GetObjectClass")) return nullptr;
  const bool string = o && obj(o)->kind == Object::String;
  if (!string) f.misused("GetObjectClass of no string");
  return static_cast<jclass>(f.make(Object{Object::Class, string ? "java/lang/String" : "?", {}}));
}

jobjectArray JNICALL FakeJni::newObjectArray(JNIEnv* env, jsize length, jclass cls, jobject init) {
  FakeJni& f = of(env);
  if (!f.enter("NewObjectArray", std::to_string(length))) return nullptr;
  Object array{Object::Objects, {}, std::vector<Object*>(length < 0 ? 0 : length)};
  if (cls && obj(cls)->kind == Object::Class && obj(cls)->bytes == "[B") {
    array.elementKind = Object::Bytes;
  } else if (cls && obj(cls)->kind == Object::Class && obj(cls)->bytes == "java/lang/String") {
    array.elementKind = Object::String;
  } else {
    f.misused("NewObjectArray: no class of strings or byte arrays");
  }
  if (length < 0 || init) f.misused("NewObjectArray: not an array of null elements");
  return static_cast<jobjectArray>(f.make(std::move(array)));
}

void JNICALL FakeJni::setObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index,
                                            jobject value) {
  FakeJni& f = of(env);
  if (!f.enter("SetObjectArrayElement", std::to_string(index))) return;
  Object* a = obj(array);
  if (index < 0 || static_cast<std::size_t>(index) >= a->elements.size()) {
    f.misused("SetObjectArrayElement: index " + std::to_string(index) + " out of bounds");
    return;
  }
  Object* v = obj(value);
  if (v && v->kind != a->elementKind) f.misused("SetObjectArrayElement: an element of the wrong kind");
  if (v && v->native && f.refs_[v] == 0) f.misused("SetObjectArrayElement: a deleted reference stored");
  a->elements[index] = v;
}

jstring JNICALL FakeJni::newStringUTF(JNIEnv* env, const char* bytes) {
  FakeJni& f = of(env);
  if (!f.enter("NewStringUTF")) return nullptr;
  return static_cast<jstring>(f.make(Object{Object::String, bytes, {}}));
}

const char* JNICALL FakeJni::getStringUTFChars(JNIEnv* env, jstring s, jboolean* isCopy) {
  FakeJni& f = of(env);
  if (!f.enter("GetStringUTFChars")) return nullptr;
  if (!s || obj(s)->kind != Object::String) {
    f.misused("GetStringUTFChars of no string");
    return nullptr;
  }
  if (isCopy) *isCopy = JNI_FALSE;
  ++f.heldChars_;
  return obj(s)->bytes.c_str();
}

void JNICALL FakeJni::releaseStringUTFChars(JNIEnv* env, jstring s, const char* chars) {
  FakeJni& f = of(env);
  f.calls_.push_back("ReleaseStringUTFChars");  // allowed with an exception pending
  if (!s || chars != obj(s)->bytes.c_str()) {
    f.misused("ReleaseStringUTFChars of characters not taken from the string");
    return;
  }
  --f.heldChars_;
}

jbyteArray JNICALL FakeJni::newByteArray(JNIEnv* env, jsize length) {
  FakeJni& f = of(env);
  if (!f.enter("NewByteArray", std::to_string(length))) return nullptr;
  return static_cast<jbyteArray>(
      f.make(Object{Object::Bytes, std::string(length < 0 ? 0 : length, '\0'), {}}));
}

void JNICALL FakeJni::setByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                         const jbyte* buf) {
  FakeJni& f = of(env);
  if (!f.enter("SetByteArrayRegion", std::to_string(start) + " " + std::to_string(length))) return;
  Object* a = obj(array);
  if (start < 0 || length < 0 || static_cast<std::size_t>(start) + length > a->bytes.size()) {
    f.misused("SetByteArrayRegion: out of bounds");
    return;
  }
  a->bytes.replace(start, length, reinterpret_cast<const char*>(buf), length);
}

void JNICALL FakeJni::getByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                         jbyte* buf) {
  FakeJni& f = of(env);
  if (!f.enter("GetByteArrayRegion", std::to_string(start) + " " + std::to_string(length))) return;
  const Object* a = obj(array);
  if (start < 0 || length < 0 || static_cast<std::size_t>(start) + length > a->bytes.size()) {
    f.misused("GetByteArrayRegion: out of bounds");
    return;
  }
  a->bytes.copy(reinterpret_cast<char*>(buf), length, start);
}

jsize JNICALL FakeJni::getArrayLength(JNIEnv* env, jarray array) {
  FakeJni& f = of(env);
  f.enter("GetArrayLength");
  const Object* a = obj(array);
  return static_cast<jsize>(a->kind == Object::Objects ? a->elements.size() : a->bytes.size());
}

void JNICALL FakeJni::deleteLocalRef(JNIEnv* env, jobject ref) {
  FakeJni& f = of(env);
  f.calls_.push_back("DeleteLocalRef");  // allowed with an exception pending
  ++f.counts_["DeleteLocalRef"];
  auto r = f.refs_.find(obj(ref));
  if (r == f.refs_.end() || r->second == 0) {
    f.misused("DeleteLocalRef of a reference native code does not hold");
    return;
  }
  --r->second;
  --f.live_;
}

jboolean JNICALL FakeJni::exceptionCheck(JNIEnv* env) {
  return of(env).pending_ ? JNI_TRUE : JNI_FALSE;
}

}  // namespace qzr::test
