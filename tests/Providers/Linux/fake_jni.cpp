/*
 * Implements a fake JNIEnv for tests. The constructor fills a function table with the static JNI
 * functions below and points the embedded environment back at its owner, so each function finds
 * its FakeJni through of(env). Objects live in a deque, whose push_back keeps earlier elements at
 * their addresses, so the pointers handed out as jobject stay valid. Each entry point passes
 * enter() first, which logs the call and can make it fail. Each object native code creates is
 * handed out through ref(), whose count deleteLocalRef() lowers again.
 */
#include "fake_jni.h"

namespace qzr::test {

// Only these nine functions are set; every other entry of the table stays null from its
// value-initialization in the class.
FakeJni::FakeJni() {
  table_.FindClass = findClass;
  table_.NewObjectArray = newObjectArray;
  table_.SetObjectArrayElement = setObjectArrayElement;
  table_.NewByteArray = newByteArray;
  table_.SetByteArrayRegion = setByteArrayRegion;
  table_.GetByteArrayRegion = getByteArrayRegion;
  table_.GetArrayLength = getArrayLength;
  table_.DeleteLocalRef = deleteLocalRef;
  table_.ExceptionCheck = exceptionCheck;
  // of(env) casts the JNIEnv back to Env to read owner, so both pointers must be set before any
  // function runs.
  env_.functions = &table_;
  env_.owner = this;
}

// This array never goes through ref(), so it is neither live nor releasable, and a DeleteLocalRef
// on it is logged as misuse.
jbyteArray FakeJni::bytes(const std::string& content) {
  objects_.push_back(Object{Object::Bytes, content, {}});
  return reinterpret_cast<jbyteArray>(&objects_.back());
}

std::vector<std::optional<std::string>> FakeJni::elements(jobjectArray array) const {
  std::vector<std::optional<std::string>> out;
  for (const Object* e : obj(array)->elements) {
    out.push_back(e ? std::optional<std::string>(e->bytes) : std::nullopt);
  }
  return out;
}

// counts_ grows only for functions given to failCall, and the failure fires only when the count
// equals nth exactly. With nth 2, the first call passes and the second returns false and sets
// pending_. The third passes again but is logged as misuse, since nothing here clears pending_.
// The pending check runs before the failure, so the failing call itself is not flagged.
bool FakeJni::enter(const std::string& function, const std::string& detail) {
  calls_.push_back(detail.empty() ? function : function + " " + detail);
  if (pending_) misuse_.push_back(function + " called with an exception pending");
  auto f = failures_.find(function);
  if (f != failures_.end() && ++counts_[function] == f->second) {
    pending_ = true;
    return false;
  }
  return true;
}

// peak_ is the high-water mark of live_, the most references held at once.
jobject FakeJni::ref(Object* o) {
  ++refs_[o];
  if (++live_ > peak_) peak_ = live_;
  return reinterpret_cast<jobject>(o);
}

jclass FakeJni::findClass(JNIEnv* env, const char* name) {
  FakeJni& f = of(env);
  if (!f.enter("FindClass", name)) return nullptr;
  f.objects_.push_back(Object{Object::Class, name, {}});
  return static_cast<jclass>(f.ref(&f.objects_.back()));
}

// Misuse is logged but the array is still made; a negative length gives an empty one.
jobjectArray FakeJni::newObjectArray(JNIEnv* env, jsize length, jclass cls, jobject init) {
  FakeJni& f = of(env);
  if (!f.enter("NewObjectArray", std::to_string(length))) return nullptr;
  if (length < 0 || !cls || obj(cls)->kind != Object::Class || obj(cls)->bytes != "[B" || init) {
    f.misuse_.push_back("NewObjectArray: not a byte[][] of null elements");
  }
  f.objects_.push_back(Object{Object::Objects, {}, std::vector<Object*>(length < 0 ? 0 : length)});
  return static_cast<jobjectArray>(f.ref(&f.objects_.back()));
}

// The element is stored without taking a reference, and a null value leaves a null slot that
// elements() reports as nullopt.
void FakeJni::setObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index, jobject value) {
  FakeJni& f = of(env);
  if (!f.enter("SetObjectArrayElement", std::to_string(index))) return;
  Object* a = obj(array);
  if (index < 0 || static_cast<std::size_t>(index) >= a->elements.size()) {
    f.misuse_.push_back("SetObjectArrayElement: index out of bounds");
    return;
  }
  a->elements[index] = obj(value);
}

jbyteArray FakeJni::newByteArray(JNIEnv* env, jsize length) {
  FakeJni& f = of(env);
  if (!f.enter("NewByteArray", std::to_string(length))) return nullptr;
  f.objects_.push_back(Object{Object::Bytes, std::string(length < 0 ? 0 : length, '\0'), {}});
  return static_cast<jbyteArray>(f.ref(&f.objects_.back()));
}

void FakeJni::setByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                 const jbyte* buf) {
  FakeJni& f = of(env);
  if (!f.enter("SetByteArrayRegion", std::to_string(start) + " " + std::to_string(length))) return;
  Object* a = obj(array);
  // length < 0 is tested before the sum, so the size_t addition sees no negative. With 5 bytes,
  // start 3 and length 3 give 6 > 5, and nothing is copied.
  if (start < 0 || length < 0 || static_cast<std::size_t>(start) + length > a->bytes.size()) {
    f.misuse_.push_back("SetByteArrayRegion: out of bounds");
    return;
  }
  a->bytes.replace(start, length, reinterpret_cast<const char*>(buf), length);
}

void FakeJni::getByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                 jbyte* buf) {
  FakeJni& f = of(env);
  if (!f.enter("GetByteArrayRegion", std::to_string(start) + " " + std::to_string(length))) return;
  const Object* a = obj(array);
  if (start < 0 || length < 0 || static_cast<std::size_t>(start) + length > a->bytes.size()) {
    f.misuse_.push_back("GetByteArrayRegion: out of bounds");
    return;
  }
  a->bytes.copy(reinterpret_cast<char*>(buf), length, start);
}

// The result of enter() is not checked, so a requested failure leaves an exception pending yet the
// length is still returned.
jsize FakeJni::getArrayLength(JNIEnv* env, jarray array) {
  FakeJni& f = of(env);
  f.enter("GetArrayLength");
  const Object* a = obj(array);
  return static_cast<jsize>(a->kind == Object::Bytes ? a->bytes.size() : a->elements.size());
}

// Goes around enter(), so this call is never failed and never flagged while an exception is
// pending. Each release must match a ref() still outstanding for that object.
void FakeJni::deleteLocalRef(JNIEnv* env, jobject ref) {
  FakeJni& f = of(env);
  f.calls_.push_back("DeleteLocalRef");  // allowed with an exception pending
  auto r = f.refs_.find(obj(ref));
  if (r == f.refs_.end() || r->second == 0) {
    f.misuse_.push_back("DeleteLocalRef of a reference native code does not hold");
    return;
  }
  --r->second;
  --f.live_;
}

// Neither logs nor counts the call.
jboolean FakeJni::exceptionCheck(JNIEnv* env) { return of(env).pending_ ? JNI_TRUE : JNI_FALSE; }

}  // namespace qzr::test
