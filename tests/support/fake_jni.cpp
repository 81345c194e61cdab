#include "fake_jni.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>

#include "alloc.h"

namespace qzr::test {

namespace {

const char kOutOfMemory[] = "java/lang/OutOfMemoryError";

}  // namespace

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
  table_.ExceptionClear = exceptionClear;
  table_.ThrowNew = throwNew;
  table_.PushLocalFrame = pushLocalFrame;
  table_.PopLocalFrame = popLocalFrame;
  table_.GetMethodID = getMethodID;
  table_.NewObject = newObject;
  table_.NewObjectV = newObjectV;
  table_.GetObjectArrayElement = getObjectArrayElement;
  table_.IsInstanceOf = isInstanceOf;
  table_.CallObjectMethodV = callObjectMethodV;
  table_.CallVoidMethodV = callVoidMethodV;
  table_.GetByteArrayElements = getByteArrayElements;
  table_.ReleaseByteArrayElements = releaseByteArrayElements;
  env_.functions = &table_;
  env_.owner = this;
  frames_.emplace_back();  // the frame of the native method itself
}

FakeJni::~FakeJni() {
  EXPECT_EQ(heldChars_, 0) << "string characters not released";
  EXPECT_EQ(framesPushed(), 0) << "local frames not popped";
}

jstring FakeJni::string(const std::string& modifiedUtf8) {
  objects_.push_back(Object{Object::String, Text(modifiedUtf8.begin(), modifiedUtf8.end()), {}});
  return reinterpret_cast<jstring>(&objects_.back());
}

jbyteArray FakeJni::bytes(const std::string& content) {
  objects_.push_back(Object{Object::Bytes, Text(content.begin(), content.end()), {}});
  return reinterpret_cast<jbyteArray>(&objects_.back());
}

jobjectArray FakeJni::strings(const std::vector<std::optional<std::string>>& elements) {
  Object array{Object::Objects, {}, {}};
  array.elementKind = Object::String;
  for (const auto& e : elements) array.elements.push_back(e ? obj(string(*e)) : nullptr);
  objects_.push_back(std::move(array));
  return reinterpret_cast<jobjectArray>(&objects_.back());
}

jobject FakeJni::instance(const std::string& className) {
  allowClass(className);
  objects_.push_back(Object{Object::Instance, Text(className.begin(), className.end()), {}});
  return reinterpret_cast<jobject>(&objects_.back());
}

std::vector<std::vector<std::string>> FakeJni::javaCalls() const {
  std::vector<std::vector<std::string>> out;
  for (const auto& call : javaCalls_) {
    out.emplace_back();
    for (const Text& t : call) out.back().emplace_back(t.data(), t.size());
  }
  return out;
}

std::string FakeJni::text(jobject s) {
  return s ? std::string(obj(s)->bytes.data(), obj(s)->bytes.size()) : "<null>";
}

std::string FakeJni::className(jobject o) { return text(o); }

std::vector<std::string> FakeJni::strings(jobjectArray array) {
  std::vector<std::string> out;
  for (const Object* e : obj(array)->elements) {
    out.push_back(e ? std::string(e->bytes.data(), e->bytes.size()) : "<null>");
  }
  return out;
}

std::vector<std::optional<std::string>> FakeJni::elements(jobjectArray array) {
  std::vector<std::optional<std::string>> out;
  for (const Object* e : obj(array)->elements) {
    out.push_back(e ? std::optional<std::string>(std::string(e->bytes.data(), e->bytes.size()))
                    : std::nullopt);
  }
  return out;
}

std::vector<std::string> FakeJni::calls() const {
  std::vector<std::string> out;
  for (const Text& c : calls_) out.emplace_back(c.data(), c.size());
  return out;
}

std::vector<std::string> FakeJni::misuse() const {
  std::vector<std::string> out;
  for (const Text& m : misuse_) out.emplace_back(m.data(), m.size());
  return out;
}

int FakeJni::callsOf(const std::string& function) const {
  auto c = counts_.find(std::string_view(function));
  return c == counts_.end() ? 0 : c->second;
}

bool FakeJni::enter(std::string_view function, std::string_view detail, bool allocates) {
  Text call(function);
  if (!detail.empty()) call.append(" ").append(detail);
  calls_.push_back(std::move(call));
  if (pending_) misused(std::string(function) + " called with an exception pending");
  auto c = counts_.find(function);
  if (c == counts_.end()) c = counts_.emplace(Text(function), 0).first;
  const int n = ++c->second;
  auto f = failures_.find(function);
  if (f != failures_.end() && (n == f->second.nth || (f->second.onward && n > f->second.nth))) {
    throwPending(kOutOfMemory);
    return false;
  }
  if (allocates && mem::shouldFail()) {
    throwPending(kOutOfMemory);
    return false;
  }
  return true;
}

void FakeJni::misused(const std::string& what) {
  misuse_.emplace_back(what.begin(), what.end());
  ADD_FAILURE() << "JNI misuse: " << what;
}

void FakeJni::throwPending(std::string_view cls, std::string_view message) {
  pending_ = true;
  pendingClass_.assign(cls);
  pendingMessage_.assign(message);
}

bool FakeJni::allowed(std::string_view cls) const {
  if (cls == "[B" || cls == "java/lang/String") return true;
  if (cls.size() > 5 && (cls.substr(cls.size() - 5) == "Error" ||
                         (cls.size() > 9 && cls.substr(cls.size() - 9) == "Exception"))) {
    return true;  // a class of exceptions, for ThrowNew
  }
  for (const Text& a : allowed_) {
    if (std::string_view(a) == cls) return true;
  }
  return false;
}

jobject FakeJni::make(Object o) {
  o.native = true;
  objects_.push_back(std::move(o));
  return ref(&objects_.back());
}

jobject FakeJni::ref(Object* o) {
  ++refs_[o];
  ++frames_.back()[o];
  if (++live_ > peak_) peak_ = live_;
  return reinterpret_cast<jobject>(o);
}

jclass JNICALL FakeJni::findClass(JNIEnv* env, const char* name) {
  FakeJni& f = of(env);
  if (!f.enter("FindClass", name)) return nullptr;
  const std::string_view n = name;
  if (!f.allowed(n)) f.misused("FindClass of " + std::string(n) + ", no class of a list");
  return static_cast<jclass>(f.make(Object{Object::Class, Text(n), {}}));
}

jclass JNICALL FakeJni::getObjectClass(JNIEnv* env, jobject o) {
  FakeJni& f = of(env);
  if (!f.enter("GetObjectClass")) return nullptr;
  const bool string = o && obj(o)->kind == Object::String;
  if (!string) f.misused("GetObjectClass of no string");
  return static_cast<jclass>(
      f.make(Object{Object::Class, Text(string ? "java/lang/String" : "?"), {}}));
}

jobjectArray JNICALL FakeJni::newObjectArray(JNIEnv* env, jsize length, jclass cls, jobject init) {
  FakeJni& f = of(env);
  if (!f.enter("NewObjectArray", std::to_string(length), true)) return nullptr;
  Object array{Object::Objects, {}, Vector<Object*>(length < 0 ? 0 : length)};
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
  if (!f.enter("NewStringUTF", {}, true)) return nullptr;
  return static_cast<jstring>(f.make(Object{Object::String, Text(bytes), {}}));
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
  f.calls_.push_back(Text("ReleaseStringUTFChars"));  // allowed with an exception pending
  if (!s || chars != obj(s)->bytes.c_str()) {
    f.misused("ReleaseStringUTFChars of characters not taken from the string");
    return;
  }
  --f.heldChars_;
}

jbyteArray JNICALL FakeJni::newByteArray(JNIEnv* env, jsize length) {
  FakeJni& f = of(env);
  if (!f.enter("NewByteArray", std::to_string(length), true)) return nullptr;
  return static_cast<jbyteArray>(
      f.make(Object{Object::Bytes, Text(length < 0 ? 0 : length, '\0'), {}}));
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
  f.calls_.push_back(Text("DeleteLocalRef"));  // allowed with an exception pending
  ++f.counts_[Text("DeleteLocalRef")];
  auto r = f.refs_.find(obj(ref));
  if (r == f.refs_.end() || r->second == 0) {
    f.misused("DeleteLocalRef of a reference native code does not hold");
    return;
  }
  --r->second;
  --f.live_;
  // The reference goes from the innermost frame that holds one to this object.
  for (auto frame = f.frames_.rbegin(); frame != f.frames_.rend(); ++frame) {
    auto held = frame->find(r->first);
    if (held != frame->end() && held->second > 0) {
      --held->second;
      break;
    }
  }
}

jboolean JNICALL FakeJni::exceptionCheck(JNIEnv* env) {
  return of(env).pending_ ? JNI_TRUE : JNI_FALSE;
}

void JNICALL FakeJni::exceptionClear(JNIEnv* env) {
  FakeJni& f = of(env);
  f.calls_.push_back(Text("ExceptionClear"));
  f.clearException();
}

jint JNICALL FakeJni::throwNew(JNIEnv* env, jclass cls, const char* message) {
  FakeJni& f = of(env);
  if (!f.enter("ThrowNew", cls ? std::string_view(obj(cls)->bytes) : "<null>", true)) {
    return JNI_ENOMEM;  // the JVM's own OutOfMemoryError is pending instead
  }
  if (!cls || obj(cls)->kind != Object::Class) {
    f.misused("ThrowNew of no class");
    return JNI_ERR;
  }
  f.throwPending(obj(cls)->bytes, message ? message : "");
  return JNI_OK;
}

jint JNICALL FakeJni::pushLocalFrame(JNIEnv* env, jint capacity) {
  FakeJni& f = of(env);
  // Allowed with an exception pending, as PopLocalFrame is.
  const bool wasPending = f.pending_;
  f.pending_ = false;
  const bool ok = f.enter("PushLocalFrame", std::to_string(capacity), true);
  if (wasPending) f.pending_ = true;
  if (!ok) return JNI_ENOMEM;
  if (capacity < 0) f.misused("PushLocalFrame: a negative capacity");
  f.frames_.emplace_back();
  return JNI_OK;
}

jobject JNICALL FakeJni::popLocalFrame(JNIEnv* env, jobject result) {
  FakeJni& f = of(env);
  f.calls_.push_back(Text("PopLocalFrame"));  // allowed with an exception pending
  ++f.counts_[Text("PopLocalFrame")];
  if (f.frames_.size() < 2) {
    f.misused("PopLocalFrame without a frame pushed");
    return nullptr;
  }
  for (const auto& [o, n] : f.frames_.back()) {
    f.refs_[o] -= n;
    f.live_ -= n;
  }
  f.frames_.pop_back();
  return result ? f.ref(obj(result)) : nullptr;
}

jmethodID JNICALL FakeJni::getMethodID(JNIEnv* env, jclass cls, const char* name,
                                       const char* sig) {
  FakeJni& f = of(env);
  Text method = Text(name).append(" ").append(sig);
  if (!f.enter("GetMethodID", method)) return nullptr;
  if (!cls || obj(cls)->kind != Object::Class) f.misused("GetMethodID of no class");
  f.methods_.push_back(std::move(method));
  return reinterpret_cast<jmethodID>(&f.methods_.back());
}

jobject JNICALL FakeJni::newObject(JNIEnv* env, jclass cls, jmethodID method, ...) {
  va_list args;
  va_start(args, method);
  jobject made = newObjectV(env, cls, method, args);
  va_end(args);
  return made;
}

jobject JNICALL FakeJni::newObjectV(JNIEnv* env, jclass cls, jmethodID method, va_list) {
  FakeJni& f = of(env);
  if (!f.enter("NewObject", cls ? std::string_view(obj(cls)->bytes) : "<null>", true)) {
    return nullptr;
  }
  if (!cls || obj(cls)->kind != Object::Class || !f.allowed(obj(cls)->bytes)) {
    f.misused("NewObject of no allowed class");
  }
  if (!method) f.misused("NewObject of no method");
  return f.make(Object{Object::Instance, cls ? obj(cls)->bytes : Text("?"), {}});
}

jobject JNICALL FakeJni::getObjectArrayElement(JNIEnv* env, jobjectArray array, jsize index) {
  FakeJni& f = of(env);
  if (!f.enter("GetObjectArrayElement", std::to_string(index))) return nullptr;
  Object* a = obj(array);
  if (index < 0 || static_cast<std::size_t>(index) >= a->elements.size()) {
    f.misused("GetObjectArrayElement: index " + std::to_string(index) + " out of bounds");
    return nullptr;
  }
  Object* e = a->elements[index];
  return e ? f.ref(e) : nullptr;
}

jboolean JNICALL FakeJni::isInstanceOf(JNIEnv* env, jobject o, jclass cls) {
  FakeJni& f = of(env);
  if (!f.enter("IsInstanceOf")) return JNI_FALSE;
  if (!o) return JNI_TRUE;  // as the JVM answers for null
  const Object* c = obj(cls);
  const Object* x = obj(o);
  if (c->bytes == "java/lang/String") return x->kind == Object::String ? JNI_TRUE : JNI_FALSE;
  return x->kind == Object::Instance && x->bytes == c->bytes ? JNI_TRUE : JNI_FALSE;
}

void FakeJni::javaCall(jmethodID method, va_list args) {
  const Text& m = *reinterpret_cast<const Text*>(method);
  const std::size_t blank = m.find(' ');
  Vector<Text> call{m.substr(0, blank)};
  // The arguments between the parentheses of the signature, one letter or class name each.
  for (std::size_t i = m.find('(', blank) + 1; i < m.size() && m[i] != ')'; ++i) {
    switch (m[i]) {
      case 'L': {
        jobject o = va_arg(args, jobject);
        call.push_back(o ? obj(o)->bytes : Text("<null>"));
        i = m.find(';', i);
        break;
      }
      case 'J': call.push_back(Text(std::to_string(va_arg(args, jlong)))); break;
      case 'D': case 'F': call.push_back(Text(std::to_string(va_arg(args, double)))); break;
      default: call.push_back(Text(std::to_string(va_arg(args, int)))); break;  // I Z B C S
    }
  }
  javaCalls_.push_back(std::move(call));
}

jobject JNICALL FakeJni::callObjectMethodV(JNIEnv* env, jobject o, jmethodID method, va_list args) {
  FakeJni& f = of(env);
  if (!f.enter("CallObjectMethod")) return nullptr;
  if (!o || !method) {
    f.misused("CallObjectMethod on null");
    return nullptr;
  }
  f.javaCall(method, args);
  const Text& m = *reinterpret_cast<const Text*>(method);
  if (m.rfind("getBytes ", 0) == 0 && obj(o)->kind == Object::String) {
    return f.make(Object{Object::Bytes, obj(o)->bytes, {}});
  }
  return nullptr;
}

void JNICALL FakeJni::callVoidMethodV(JNIEnv* env, jobject o, jmethodID method, va_list args) {
  FakeJni& f = of(env);
  if (!f.enter("CallVoidMethod")) return;
  if (!o || !method) {
    f.misused("CallVoidMethod on null");
    return;
  }
  f.javaCall(method, args);
}

jbyte* JNICALL FakeJni::getByteArrayElements(JNIEnv* env, jbyteArray array, jboolean* isCopy) {
  FakeJni& f = of(env);
  if (!f.enter("GetByteArrayElements")) return nullptr;
  if (!array || obj(array)->kind != Object::Bytes) {
    f.misused("GetByteArrayElements of no byte array");
    return nullptr;
  }
  if (isCopy) *isCopy = JNI_FALSE;
  ++f.heldChars_;
  return reinterpret_cast<jbyte*>(obj(array)->bytes.data());
}

void JNICALL FakeJni::releaseByteArrayElements(JNIEnv* env, jbyteArray array, jbyte* elems, jint) {
  FakeJni& f = of(env);
  f.calls_.push_back(Text("ReleaseByteArrayElements"));  // allowed with an exception pending
  if (!array || reinterpret_cast<char*>(elems) != obj(array)->bytes.data()) {
    f.misused("ReleaseByteArrayElements of elements not taken from the array");
    return;
  }
  --f.heldChars_;
}

}  // namespace qzr::test
