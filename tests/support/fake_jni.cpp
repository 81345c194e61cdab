/*
 * Implements the fake JNIEnv. The constructor fills a JNINativeInterface_ with static functions;
 * each one recovers its FakeJni through of(env), logs itself through enter, and works on Objects
 * kept in the objects_ deque, whose addresses serve as references. Local references are counted
 * per object in refs_ and per frame in frames_: make and ref add to them, while DeleteLocalRef and
 * PopLocalFrame take away. A failed call leaves an OutOfMemoryError pending, and every misuse is
 * both kept and reported as a non-fatal test failure. Tests build arguments with string, bytes,
 * strings and instance, then read results through the static readers.
 */
#include "fake_jni.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "alloc.h"

namespace qzr::test {

namespace {

// Class names compared against below: the exception enter leaves pending when a call fails, and
// the two classes that construct and callObject give behaviour to.
const char kOutOfMemory[] = "java/lang/OutOfMemoryError";
const char kInteger[] = "java/lang/Integer";
const char kTreeMap[] = "java/util/TreeMap";

}  // namespace

// Only the slots set here are filled; every other function of table_ stays null from its value
// initialisation.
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
  table_.NewObjectA = newObjectA;
  table_.GetFieldID = getFieldID;
  table_.SetObjectField = setObjectField;
  table_.GetObjectArrayElement = getObjectArrayElement;
  table_.IsInstanceOf = isInstanceOf;
  table_.CallObjectMethodV = callObjectMethodV;
  table_.CallObjectMethodA = callObjectMethodA;
  table_.CallVoidMethodV = callVoidMethodV;
  table_.CallVoidMethodA = callVoidMethodA;
  table_.GetByteArrayElements = getByteArrayElements;
  table_.ReleaseByteArrayElements = releaseByteArrayElements;
  // of(env) reads owner back through the Env the code under test receives.
  env_.functions = &table_;
  env_.owner = this;
  // Starting with one frame lets framesPushed() count only the frames pushed by the code under
  // test, and gives ref() a back() frame at all times.
  frames_.emplace_back();  // the frame of the native method itself
}

FakeJni::~FakeJni() {
  // heldChars_ counts both string characters and byte array elements, so one check covers
  // GetStringUTFChars and GetByteArrayElements.
  EXPECT_EQ(heldChars_, 0) << "string characters not released";
  EXPECT_EQ(framesPushed(), 0) << "local frames not popped";
}

// Caller-side objects keep native false and get no counted reference, so checkStored never flags
// them and DeleteLocalRef of one is misuse. The deque keeps earlier addresses valid across
// push_back, so the returned pointer stays usable as long as the FakeJni lives.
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
  // Each present element gets its own string Object through string(), and nullopt becomes a null
  // element.
  for (const auto& e : elements) array.elements.push_back(e ? obj(string(*e)) : nullptr);
  objects_.push_back(std::move(array));
  return reinterpret_cast<jobjectArray>(&objects_.back());
}

jobject FakeJni::instance(const std::string& className) {
  allowClass(className);
  // The class name sits in bytes, where GetObjectClass, IsInstanceOf and construct look for it.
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
  // For a class or an instance, bytes holds the class name, which is why className only calls
  // text.
  return s ? std::string(obj(s)->bytes.data(), obj(s)->bytes.size()) : "<null>";
}

std::string FakeJni::className(jobject o) { return text(o); }

jobject FakeJni::field(jobject o, const std::string& name) {
  const auto& fields = obj(o)->fields;
  // The lookup by string_view works because Map compares with the transparent std::less<>.
  auto f = fields.find(std::string_view(name));
  return f == fields.end() ? nullptr : reinterpret_cast<jobject>(f->second);
}

std::string FakeJni::mapText(jobject map) {
  std::string out;
  // Entries iterate in key order. For example, key 315 whose value had setPid(315) then
  // setName("init") called on it gives "315: setPid=315 setName=init", and a null value gives
  // "315: <null>".
  for (const auto& [key, value] : obj(map)->entries) {
    out += std::to_string(key) + ":";
    if (!value) {
      out += " <null>\n";
      continue;
    }
    for (const Vector<Text>& call : value->calls) {
      // call[0] is the method name; the remaining items are its arguments, joined by commas.
      out.append(" ").append(call[0].data(), call[0].size()).append("=");
      for (std::size_t i = 1; i < call.size(); ++i) {
        if (i > 1) out += ",";
        out.append(call[i].data(), call[i].size());
      }
    }
    out += "\n";
  }
  return out;
}

std::size_t FakeJni::mapSize(jobject map) { return obj(map)->entries.size(); }

std::vector<std::string> FakeJni::strings(jobjectArray array) {
  std::vector<std::string> out;
  for (const Object* e : obj(array)->elements) {
    // A null element reads as "<null>" here, while elements() gives nullopt for it.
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

// Only functions that pass through enter are counted, plus DeleteLocalRef and PopLocalFrame, which
// count themselves; the release functions and ExceptionClear are logged but never counted.
int FakeJni::callsOf(const std::string& function) const {
  auto c = counts_.find(std::string_view(function));
  return c == counts_.end() ? 0 : c->second;
}

// The order matters. The call is logged first, so failing calls still appear in calls(). Then a
// pending exception is reported, and the count rises even when the call goes on to fail, so the
// nth attempt is the nth count.
bool FakeJni::enter(std::string_view function, std::string_view detail, bool allocates) {
  Text call(function);
  if (!detail.empty()) call.append(" ").append(detail);
  calls_.push_back(std::move(call));
  if (pending_) misused(std::string(function) + " called with an exception pending");
  auto c = counts_.find(function);
  if (c == counts_.end()) c = counts_.emplace(Text(function), 0).first;
  const int n = ++c->second;
  auto f = failures_.find(function);
  // With nth 2, only the second call fails; with onward, calls 2, 3, 4 and later all fail.
  if (f != failures_.end() && (n == f->second.nth || (f->second.onward && n > f->second.nth))) {
    throwPending(kOutOfMemory);
    return false;
  }
  // The countdown is asked only for allocating calls that failCall has not already failed.
  if (allocates && mem::shouldFail()) {
    throwPending(kOutOfMemory);
    return false;
  }
  return true;
}

void FakeJni::misused(const std::string& what) {
  misuse_.emplace_back(what.begin(), what.end());
  // ADD_FAILURE is non-fatal, so the test keeps running and can report further misuse.
  ADD_FAILURE() << "JNI misuse: " << what;
}

// A new throw replaces any earlier pending class and message.
void FakeJni::throwPending(std::string_view cls, std::string_view message) {
  pending_ = true;
  pendingClass_.assign(cls);
  pendingMessage_.assign(message);
}

bool FakeJni::allowed(std::string_view cls) const {
  // Byte arrays and strings are always served. So is any name ending in "Error" or "Exception", so
  // that FindClass can find classes for ThrowNew; for example,
  // "java/lang/IllegalArgumentException" passes. Other names need allowClass or instance.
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
  // Marking the object native is what lets checkStored notice a stored reference whose count has
  // fallen to zero.
  o.native = true;
  objects_.push_back(std::move(o));
  return ref(&objects_.back());
}

jobject FakeJni::ref(Object* o) {
  // Three counts move together: the object's total in refs_, the innermost frame's count, and
  // live_, whose high-water mark peak_ keeps.
  ++refs_[o];
  ++frames_.back()[o];
  if (++live_ > peak_) peak_ = live_;
  return reinterpret_cast<jobject>(o);
}

jclass JNICALL FakeJni::findClass(JNIEnv* env, const char* name) {
  FakeJni& f = of(env);
  if (!f.enter("FindClass", name)) return nullptr;
  const std::string_view n = name;
  // A disallowed class is reported, yet a class object is still answered so the code under test
  // goes on. Each call makes a distinct Object, each needing its own release.
  if (!f.allowed(n)) f.misused("FindClass of " + std::string(n) + ", no class of a list");
  return static_cast<jclass>(f.make(Object{Object::Class, Text(n), {}}));
}

jclass JNICALL FakeJni::getObjectClass(JNIEnv* env, jobject o) {
  FakeJni& f = of(env);
  if (!f.enter("GetObjectClass")) return nullptr;
  Text cls("?");
  // Strings answer java/lang/String and instances their own class; anything else answers "?" and
  // is reported.
  if (o && obj(o)->kind == Object::String) {
    cls = "java/lang/String";
  } else if (o && obj(o)->kind == Object::Instance) {
    cls = obj(o)->bytes;
  } else {
    f.misused("GetObjectClass of neither a string nor an instance");
  }
  return static_cast<jclass>(f.make(Object{Object::Class, std::move(cls), {}}));
}

jobjectArray JNICALL FakeJni::newObjectArray(JNIEnv* env, jsize length, jclass cls, jobject init) {
  FakeJni& f = of(env);
  if (!f.enter("NewObjectArray", std::to_string(length), true)) return nullptr;
  // Every element starts null; a negative length is clamped to 0 before the vector is built and is
  // reported just below.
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
  // Bounds are checked before any write, so an out-of-range index leaves the array unchanged.
  if (index < 0 || static_cast<std::size_t>(index) >= a->elements.size()) {
    f.misused("SetObjectArrayElement: index " + std::to_string(index) + " out of bounds");
    return;
  }
  Object* v = obj(value);
  // The kind check and checkStored are separate, so one value can be reported twice.
  if (v && v->kind != a->elementKind) f.misused("SetObjectArrayElement: an element of the wrong kind");
  f.checkStored(v, "SetObjectArrayElement");
  a->elements[index] = v;
}

jstring JNICALL FakeJni::newStringUTF(JNIEnv* env, const char* bytes) {
  FakeJni& f = of(env);
  if (!f.enter("NewStringUTF", {}, true)) return nullptr;
  // Text(bytes) copies up to the first NUL.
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
  // The answer points into the object's own bytes, not a copy, which is why the release compares
  // against bytes.c_str().
  return obj(s)->bytes.c_str();
}

void JNICALL FakeJni::releaseStringUTFChars(JNIEnv* env, jstring s, const char* chars) {
  FakeJni& f = of(env);
  // Pushed straight to calls_ rather than through enter, so a release is never counted, never
  // failed and never flagged with an exception pending.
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
  // start and length are known to be non-negative, so their sum in size_t is exact. For example,
  // start 3 and length 4 on a 5-byte array gives 7 > 5, which is reported and writes nothing.
  if (start < 0 || length < 0 || static_cast<std::size_t>(start) + length > a->bytes.size()) {
    f.misused("SetByteArrayRegion: out of bounds");
    return;
  }
  // Replacing length bytes with length bytes keeps the array's size unchanged.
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
  // The length is answered whatever enter returns; a failCall on GetArrayLength only leaves an
  // exception pending.
  f.enter("GetArrayLength");
  const Object* a = obj(array);
  // Object arrays answer their element count, and byte arrays and strings their byte count.
  return static_cast<jsize>(a->kind == Object::Objects ? a->elements.size() : a->bytes.size());
}

void JNICALL FakeJni::deleteLocalRef(JNIEnv* env, jobject ref) {
  FakeJni& f = of(env);
  f.calls_.push_back(Text("DeleteLocalRef"));  // allowed with an exception pending
  ++f.counts_[Text("DeleteLocalRef")];
  // Caller-side objects never enter refs_, and a count already at zero means the reference was
  // deleted before; both cases are reported.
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
  // ExceptionCheck is neither logged nor failable, so it can be called with an exception pending.
  return of(env).pending_ ? JNI_TRUE : JNI_FALSE;
}

void JNICALL FakeJni::exceptionClear(JNIEnv* env) {
  FakeJni& f = of(env);
  f.calls_.push_back(Text("ExceptionClear"));
  f.clearException();
}

jint JNICALL FakeJni::throwNew(JNIEnv* env, jclass cls, const char* message) {
  FakeJni& f = of(env);
  // The detail logged is the class name, or "<null>".
  if (!f.enter("ThrowNew", cls ? std::string_view(obj(cls)->bytes) : "<null>", true)) {
    return JNI_ENOMEM;  // the JVM's own OutOfMemoryError is pending instead
  }
  if (!cls || obj(cls)->kind != Object::Class) {
    f.misused("ThrowNew of no class");
    return JNI_ERR;
  }
  // A null message is kept as an empty one.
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
  // The frame is added only on success, so a failed push needs no PopLocalFrame.
  f.frames_.emplace_back();
  return JNI_OK;
}

jobject JNICALL FakeJni::popLocalFrame(JNIEnv* env, jobject result) {
  FakeJni& f = of(env);
  f.calls_.push_back(Text("PopLocalFrame"));  // allowed with an exception pending
  ++f.counts_[Text("PopLocalFrame")];
  // One frame left means only the native method's own frame remains.
  if (f.frames_.size() < 2) {
    f.misused("PopLocalFrame without a frame pushed");
    return nullptr;
  }
  // Every reference still held in the popped frame goes at once, so live_ drops by the frame's
  // total.
  for (const auto& [o, n] : f.frames_.back()) {
    f.refs_[o] -= n;
    f.live_ -= n;
  }
  f.frames_.pop_back();
  // The result reference is made after the pop, so it lands in the now-innermost frame as one new
  // live reference.
  return result ? f.ref(obj(result)) : nullptr;
}

jmethodID JNICALL FakeJni::getMethodID(JNIEnv* env, jclass cls, const char* name,
                                       const char* sig) {
  FakeJni& f = of(env);
  // A jmethodID is the address of this "name signature" Text in the methods_ deque; each call
  // appends a new one, even for the same method.
  Text method = Text(name).append(" ").append(sig);
  if (!f.enter("GetMethodID", method)) return nullptr;
  if (!cls || obj(cls)->kind != Object::Class) f.misused("GetMethodID of no class");
  f.methods_.push_back(std::move(method));
  return reinterpret_cast<jmethodID>(&f.methods_.back());
}

jobject JNICALL FakeJni::newObject(JNIEnv* env, jclass cls, jmethodID method, ...) {
  va_list args;
  va_start(args, method);
  // Forwarding to newObjectV means both forms are logged as "NewObject".
  jobject made = newObjectV(env, cls, method, args);
  va_end(args);
  return made;
}

jobject JNICALL FakeJni::newObjectV(JNIEnv* env, jclass cls, jmethodID method, va_list args) {
  FakeJni& f = of(env);
  if (!f.enter("NewObject", cls ? std::string_view(obj(cls)->bytes) : "<null>", true)) {
    return nullptr;
  }
  // Arguments are read only when there is a method; construct reports a null one.
  return f.construct(cls, method, method ? arguments(method, args) : Args());
}

jobject JNICALL FakeJni::newObjectA(JNIEnv* env, jclass cls, jmethodID method,
                                    const jvalue* args) {
  FakeJni& f = of(env);
  if (!f.enter("NewObjectA", cls ? std::string_view(obj(cls)->bytes) : "<null>", true)) {
    return nullptr;
  }
  return f.construct(cls, method, method ? arguments(method, args) : Args());
}

jobject FakeJni::construct(jclass cls, jmethodID method, const Args& args) {
  // Misuse is reported, yet an instance is still built, with class "?" when cls is null.
  if (!cls || obj(cls)->kind != Object::Class || !allowed(obj(cls)->bytes)) {
    misused("NewObject of no allowed class");
  }
  if (!method) misused("NewObject of no method");
  Object o{Object::Instance, cls ? obj(cls)->bytes : Text("?"), {}};
  // For example, NewObject of Integer with "<init> (I)V" and 315 gives number 315, which
  // TreeMap.put keys and javaCall formatting read.
  if (o.bytes == kInteger) {
    if (args.size() != 1 || args[0].type != 'I') misused("an Integer made of no int");
    o.number = args.empty() ? 0 : static_cast<jint>(args[0].integer);
  }
  return make(std::move(o));
}

jfieldID JNICALL FakeJni::getFieldID(JNIEnv* env, jclass cls, const char* name, const char* sig) {
  FakeJni& f = of(env);
  Text field = Text(name).append(" ").append(sig);
  if (!f.enter("GetFieldID", field)) return nullptr;
  if (!cls || obj(cls)->kind != Object::Class) f.misused("GetFieldID of no class");
  f.fieldIds_.push_back(std::move(field));
  return reinterpret_cast<jfieldID>(&f.fieldIds_.back());
}

void JNICALL FakeJni::setObjectField(JNIEnv* env, jobject o, jfieldID field, jobject value) {
  FakeJni& f = of(env);
  const Text& id = *reinterpret_cast<const Text*>(field);
  // A jfieldID points at "name signature", so "pid I" gives the name "pid", which is read before
  // enter because it is the logged detail.
  const Text name = id.substr(0, id.find(' '));
  if (!f.enter("SetObjectField", name)) return;
  if (!o || obj(o)->kind != Object::Instance) {
    f.misused("SetObjectField of no instance");
    return;
  }
  f.checkStored(obj(value), "SetObjectField");
  // Storing again under the same name replaces the earlier value; a null value is stored as null.
  obj(o)->fields[name] = obj(value);
}

void FakeJni::checkStored(Object* value, const char* where) {
  // Only native objects are checked, since caller-side ones carry no counted references.
  if (value && value->native && refs_[value] == 0) {
    misused(std::string(where) + ": a deleted reference stored");
  }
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
  // A present element gets a new local reference in the innermost frame; a null element gets none.
  return e ? f.ref(e) : nullptr;
}

jboolean JNICALL FakeJni::isInstanceOf(JNIEnv* env, jobject o, jclass cls) {
  FakeJni& f = of(env);
  if (!f.enter("IsInstanceOf")) return JNI_FALSE;
  if (!o) return JNI_TRUE;  // as the JVM answers for null
  const Object* c = obj(cls);
  const Object* x = obj(o);
  // Strings match by kind, and other classes only by exact class name, with no subclassing.
  if (c->bytes == "java/lang/String") return x->kind == Object::String ? JNI_TRUE : JNI_FALSE;
  return x->kind == Object::Instance && x->bytes == c->bytes ? JNI_TRUE : JNI_FALSE;
}

namespace {

// The parameter types of a signature's parentheses, one letter each: 'L' for an object or an
// array, else the primitive's own.
template <class Text>
Text parameterTypes(const Text& method) {
  // For example, "<init> (I[BLjava/lang/String;)V" gives "ILL". With no '(', find answers npos,
  // the +1 wraps to 0, and the loop never runs.
  Text types;
  for (std::size_t i = method.find('(') + 1; i > 0 && i < method.size() && method[i] != ')'; ++i) {
    // Every '[' is skipped; an object element is skipped to its ';', while a primitive element's
    // letter is passed over by the loop's ++i.
    if (method[i] == '[') {
      while (i < method.size() && method[i] == '[') ++i;
      if (i < method.size() && method[i] == 'L') i = method.find(';', i);
      types += 'L';
    } else if (method[i] == 'L') {
      i = method.find(';', i);
      types += 'L';
    } else {
      types += method[i];
    }
    // A missing ';' leaves npos, which ends the scan.
    if (i == Text::npos) break;
  }
  return types;
}

}  // namespace

FakeJni::Args FakeJni::arguments(jmethodID method, va_list args) {
  Args out;
  // A float travels through the ellipsis as a double, the smaller integers as an int.
  for (char t : parameterTypes(*reinterpret_cast<const Text*>(method))) {
    switch (t) {
      case 'L': out.push_back({'L', va_arg(args, jobject), 0, 0}); break;
      case 'J': out.push_back({'J', nullptr, va_arg(args, jlong), 0}); break;
      case 'D': case 'F': out.push_back({'D', nullptr, 0, va_arg(args, double)}); break;
      default: out.push_back({'I', nullptr, va_arg(args, int), 0}); break;  // I Z B C S
    }
  }
  return out;
}

FakeJni::Args FakeJni::arguments(jmethodID method, const jvalue* args) {
  Args out;
  std::size_t n = 0;
  for (char t : parameterTypes(*reinterpret_cast<const Text*>(method))) {
    // The jvalue array is indexed by parameter position.
    const jvalue& v = args[n++];
    switch (t) {
      case 'L': out.push_back({'L', v.l, 0, 0}); break;
      case 'J': out.push_back({'J', nullptr, v.j, 0}); break;
      case 'D': out.push_back({'D', nullptr, 0, v.d}); break;
      // A float is widened, so every real argument is recorded as 'D'.
      case 'F': out.push_back({'D', nullptr, 0, v.f}); break;
      case 'Z': out.push_back({'I', nullptr, v.z, 0}); break;
      case 'B': out.push_back({'I', nullptr, v.b, 0}); break;
      case 'C': out.push_back({'I', nullptr, v.c, 0}); break;
      case 'S': out.push_back({'I', nullptr, v.s, 0}); break;
      default: out.push_back({'I', nullptr, v.i, 0}); break;
    }
  }
  return out;
}

void FakeJni::javaCall(Object* receiver, jmethodID method, const Args& args) {
  const Text& m = *reinterpret_cast<const Text*>(method);
  // The method name is the text before the space in "name signature".
  Vector<Text> call{m.substr(0, m.find(' '))};
  for (const Arg& a : args) {
    // Formatted in place: a std::string of a long number would count as an allocation.
    char buf[64];
    // An Integer is printed as its value, any other object as its bytes (a string's content or a
    // class name), and null as "<null>".
    if (a.type == 'L') {
      const Object* o = obj(a.object);
      if (o && o->kind == Object::Instance && o->bytes == kInteger) {
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(o->number));
        call.emplace_back(buf);
      } else {
        call.push_back(o ? o->bytes : Text("<null>"));
      }
      continue;
    }
    if (a.type == 'D') {
      std::snprintf(buf, sizeof buf, "%f", a.real);
    } else {
      std::snprintf(buf, sizeof buf, "%lld", a.integer);
    }
    call.emplace_back(buf);
  }
  // The call is also kept on the instance so mapText can print it per entry.
  if (receiver && receiver->kind == Object::Instance) receiver->calls.push_back(call);
  javaCalls_.push_back(std::move(call));
}

jobject FakeJni::callObject(jobject o, jmethodID method, const Args& args) {
  if (!o || !method) {
    misused("CallObjectMethod on null");
    return nullptr;
  }
  javaCall(obj(o), method, args);
  const Text& m = *reinterpret_cast<const Text*>(method);
  // String.getBytes answers a new native byte array holding the string's bytes.
  if (m.rfind("getBytes ", 0) == 0 && obj(o)->kind == Object::String) {
    return make(Object{Object::Bytes, obj(o)->bytes, {}});
  }
  if (m.rfind("put ", 0) == 0 && obj(o)->kind == Object::Instance && obj(o)->bytes == kTreeMap) {
    // put needs two arguments and an Integer key; the entry is keyed by the key's number.
    Object* key = args.size() == 2 ? obj(args[0].object) : nullptr;
    if (!key || key->kind != Object::Instance || key->bytes != kInteger) {
      misused("TreeMap.put of a key other than an Integer");
      return nullptr;
    }
    checkStored(obj(args[1].object), "TreeMap.put");
    Object*& entry = obj(o)->entries[key->number];
    Object* previous = entry;
    entry = obj(args[1].object);
    // The replaced value comes back as a new local reference, as Java's put returns the old value;
    // a new key answers null.
    return previous ? ref(previous) : nullptr;
  }
  // Any other method answers null.
  return nullptr;
}

void FakeJni::callVoid(jobject o, jmethodID method, const Args& args) {
  if (!o || !method) {
    misused("CallVoidMethod on null");
    return;
  }
  javaCall(obj(o), method, args);
}

jobject JNICALL FakeJni::callObjectMethodV(JNIEnv* env, jobject o, jmethodID method, va_list args) {
  FakeJni& f = of(env);
  if (!f.enter("CallObjectMethod")) return nullptr;
  return f.callObject(o, method, method ? arguments(method, args) : Args());
}

jobject JNICALL FakeJni::callObjectMethodA(JNIEnv* env, jobject o, jmethodID method,
                                           const jvalue* args) {
  FakeJni& f = of(env);
  if (!f.enter("CallObjectMethodA")) return nullptr;
  return f.callObject(o, method, method ? arguments(method, args) : Args());
}

void JNICALL FakeJni::callVoidMethodV(JNIEnv* env, jobject o, jmethodID method, va_list args) {
  FakeJni& f = of(env);
  if (!f.enter("CallVoidMethod")) return;
  f.callVoid(o, method, method ? arguments(method, args) : Args());
}

void JNICALL FakeJni::callVoidMethodA(JNIEnv* env, jobject o, jmethodID method,
                                      const jvalue* args) {
  FakeJni& f = of(env);
  if (!f.enter("CallVoidMethodA")) return;
  f.callVoid(o, method, method ? arguments(method, args) : Args());
}

jbyte* JNICALL FakeJni::getByteArrayElements(JNIEnv* env, jbyteArray array, jboolean* isCopy) {
  FakeJni& f = of(env);
  if (!f.enter("GetByteArrayElements")) return nullptr;
  if (!array || obj(array)->kind != Object::Bytes) {
    f.misused("GetByteArrayElements of no byte array");
    return nullptr;
  }
  if (isCopy) *isCopy = JNI_FALSE;
  // Shares heldChars_ with string characters, so the destructor checks both kinds together.
  ++f.heldChars_;
  return reinterpret_cast<jbyte*>(obj(array)->bytes.data());
}

void JNICALL FakeJni::releaseByteArrayElements(JNIEnv* env, jbyteArray array, jbyte* elems, jint) {
  FakeJni& f = of(env);
  f.calls_.push_back(Text("ReleaseByteArrayElements"));  // allowed with an exception pending
  // Elements are matched by pointer only; the mode argument is not read.
  if (!array || reinterpret_cast<char*>(elems) != obj(array)->bytes.data()) {
    f.misused("ReleaseByteArrayElements of elements not taken from the array");
    return;
  }
  --f.heldChars_;
}

}  // namespace qzr::test
