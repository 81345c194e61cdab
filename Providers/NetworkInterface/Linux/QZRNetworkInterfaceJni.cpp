// The Java face of the network interface library: the native methods of
// com.halvex.zelmox.ep.providers.QZRNetworkInterface. getNetworkInterfaces rebuilds the table and
// lists its names; the nine queries answer from that table by name until the next enumeration.
// Each method holds the table's lock only while it looks a name up and copies its
// answer, and makes no JNI call while it holds it.
#include <mutex>
#include <string>
#include <vector>

#include "QZRNetworkInterface.h"
#include "jni_support.h"
#include "libQZRNetworkInterface.h"

using qzr::network::ifaceStruct;
using qzr::network::kGetNetworkInterfaces;
using qzr::network::kSite;
using qzr::network::search_iface;
using qzr::network::tableLock;

namespace {

// The names under which the methods write their records.
constexpr const char* kGetType = "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getType";
constexpr const char* kGetStatus =
    "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getStatus";
constexpr const char* kGetInPackets =
    "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInPackets";
constexpr const char* kGetInBytes =
    "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInBytes";
constexpr const char* kGetOutBytes =
    "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutBytes";
constexpr const char* kGetInPacketsErr =
    "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInPacketsErr";
constexpr const char* kGetOutPackets =
    "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutPackets";
constexpr const char* kGetOutPacketsErr =
    "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutPacketsErr";
constexpr const char* kGetCollisions =
    "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getCollisions";
// getInBytes writes its empty-table record under this name, with a lower-case b; trace readers
// match on it.
constexpr const char* kGetInbytes =
    "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInbytes";

// Whether there is a table at all: none before the first enumeration, or after one that could
// not make its list.
bool haveTable() {
  const std::lock_guard<std::mutex> hold(tableLock());
  return qzr::network::list != nullptr;
}

// Looks up the name Java passed and hands one field of its record to `then`, when the table has
// it: not for a null name (which is not looked up at all) or an unknown one. The field is copied
// under the lock; the characters of the name are held until `then` has run. False when the
// characters could not be had (out of memory: an exception is then pending), with its record
// under `function`.
template <class T, class Then>
bool withField(JNIEnv* env, jstring ifaceName, T ifaceStruct::*field, const char* function,
               Then then) {
  qzr::jni::UtfChars name(env, ifaceName);
  if (!name.get()) {
    if (!ifaceName) return true;
    QZR_TRACE_AS(kSite, function, 0, "Exit.  Could not get the characters of the interface name.");
    return false;
  }
  T value{};
  bool found = false;
  {
    const std::lock_guard<std::mutex> hold(tableLock());
    if (const ifaceStruct* iface = search_iface(name.get())) {
      value = iface->*field;
      found = true;
    }
  }
  if (found) then(value);
  return true;
}

// The records of the methods differ in small ways that trace readers match on: a full stop after
// "-1" or "NULL" in the empty-table record or not, "Returning: " in the exit record of one.
enum class Tail { Stop, None };
enum class Exit { Plain, Colon };

// One counter method: "Entry", the empty-table answer, the lookup and the exit record, all under
// the method's own name (`nullFunction` overrides it for the empty-table record); -1 when the
// interface is not in the table.
jlong counterQuery(JNIEnv* env, jstring ifaceName, long long ifaceStruct::*field,
                   const char* function, Tail tail, Exit exit, const char* nullFunction = nullptr) {
  QZR_TRACE_AS(kSite, function, 2, "Entry");
  if (!haveTable()) {
    const char* who = nullFunction ? nullFunction : function;
    if (tail == Tail::Stop)
      QZR_TRACE_AS(kSite, who, 2, "Exit.  The list is NULL.  Returning -1.");
    else
      QZR_TRACE_AS(kSite, who, 2, "Exit.  The list is NULL.  Returning -1");
    return -1;
  }
  long long result = -1;
  if (!withField(env, ifaceName, field, function, [&](long long value) { result = value; }))
    return -1;
  if (exit == Exit::Colon)
    QZR_TRACE_AS(kSite, function, 2, "Exit.  Returning: %lld", result);
  else
    QZR_TRACE_AS(kSite, function, 2, "Exit.  Returning %lld", result);
  return static_cast<jlong>(result);
}

// One text method (getType, getStatus): "Entry", the empty-table answer (its record with a full
// stop or not, as `tail` says), the lookup,
// and the text as a Java string with its exit record; null without an exit record when the
// interface is not in the table. A string that could not be made for want of memory gets its
// level 0 record, and null.
jstring textQuery(JNIEnv* env, jstring ifaceName, const char* ifaceStruct::*field,
                  const char* function, Tail tail) {
  QZR_TRACE_AS(kSite, function, 2, "Entry");
  if (!haveTable()) {
    if (tail == Tail::Stop)
      QZR_TRACE_AS(kSite, function, 2, "Exit.  The list is NULL.  Returning NULL.");
    else
      QZR_TRACE_AS(kSite, function, 2, "Exit.  The list is NULL.  Returning NULL");
    return nullptr;
  }
  jstring result = nullptr;
  const char* text = nullptr;  // a constant word: it outlives every table
  withField(env, ifaceName, field, function, [&](const char* word) {
    result = qzr::jni::newString(env, word);
    if (result) {
      text = word;
    } else {
      QZR_TRACE_AS(kSite, function, 0, "Exit.  Could not make the string %s.  Returning NULL",
                   word);
    }
  });
  if (text) QZR_TRACE_AS(kSite, function, 2, "Exit.  Returning %s", text);
  return result;
}

// A Java string array of the names, in their order (head first: index 0 is the file's last line);
// null when a string or the array could not be made (out of memory: an exception is then
// pending).
jobjectArray namesOf(JNIEnv* env, const std::vector<std::string>& names) {
  const auto count = static_cast<jsize>(names.size());
  auto nameOf = [&](jsize i) { return qzr::jni::newString(env, names[i].c_str()); };
  // The array's class comes from its first string. FindClass has to work out the caller's class
  // loader, which costs more than the rest of the array; it is asked only for an empty one.
  qzr::jni::LocalRef<jstring> first(env, count > 0 ? nameOf(0) : nullptr);
  if (count > 0 && !first) return nullptr;
  qzr::jni::LocalRef<jclass> stringClass(
      env, first ? env->GetObjectClass(first.get()) : env->FindClass("java/lang/String"));
  if (!stringClass) return nullptr;
  jobjectArray array = env->NewObjectArray(count, stringClass.get(), nullptr);
  if (!array) return nullptr;
  for (jsize i = 0; i < count; ++i) {
    // Each string is dropped once stored: a table of hundreds of interfaces holds one at a time.
    qzr::jni::LocalRef<jstring> later(env, i > 0 ? nameOf(i) : nullptr);
    const jstring name = i > 0 ? later.get() : first.get();
    // A name missing for want of memory fails the whole array, never leaves a null in it.
    if (!name) {
      env->DeleteLocalRef(array);
      return nullptr;
    }
    env->SetObjectArrayElement(array, i, name);
    if (qzr::jni::pending(env)) break;
  }
  if (qzr::jni::pending(env)) {
    env->DeleteLocalRef(array);
    return nullptr;
  }
  return array;
}

}  // namespace

extern "C" {

JNIEXPORT jobjectArray JNICALL
Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getNetworkInterfaces(JNIEnv* env, jobject) {
  // The names are copied out of the table before its lock is let go, and the array is made from
  // the copy: every name was in the table when the enumeration ended.
  std::vector<std::string> names;
  const int rc = qzr::network::readInterfaces(&names);
  if (rc == -1) return nullptr;
  jobjectArray array = rc == 0 ? namesOf(env, names) : nullptr;
  if (!array) {
    // Out of memory: a Java exception is pending where the JVM ran out.
    QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 0,
                 "Exit.  Could not make the array of interface names.  Returning NULL object array.");
    return nullptr;
  }
  QZR_TRACE_AS(kSite, kGetNetworkInterfaces, 2, "Exit.  Returning object array.");
  return array;
}

JNIEXPORT jstring JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getType(
    JNIEnv* env, jobject, jstring ifaceName) {
  return textQuery(env, ifaceName, &ifaceStruct::ifaceType, kGetType, Tail::None);
}

JNIEXPORT jstring JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getStatus(
    JNIEnv* env, jobject, jstring ifaceName) {
  return textQuery(env, ifaceName, &ifaceStruct::status, kGetStatus, Tail::Stop);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInPackets(
    JNIEnv* env, jobject, jstring ifaceName) {
  return counterQuery(env, ifaceName, &ifaceStruct::inPackets, kGetInPackets, Tail::Stop,
                      Exit::Plain);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInBytes(
    JNIEnv* env, jobject, jstring ifaceName) {
  return counterQuery(env, ifaceName, &ifaceStruct::inBytes, kGetInBytes, Tail::Stop, Exit::Plain,
                      kGetInbytes);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutBytes(
    JNIEnv* env, jobject, jstring ifaceName) {
  return counterQuery(env, ifaceName, &ifaceStruct::outBytes, kGetOutBytes, Tail::Stop,
                      Exit::Plain);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInPacketsErr(
    JNIEnv* env, jobject, jstring ifaceName) {
  return counterQuery(env, ifaceName, &ifaceStruct::inPacketsErr, kGetInPacketsErr, Tail::None,
                      Exit::Plain);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutPackets(
    JNIEnv* env, jobject, jstring ifaceName) {
  return counterQuery(env, ifaceName, &ifaceStruct::outPackets, kGetOutPackets, Tail::Stop,
                      Exit::Plain);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutPacketsErr(
    JNIEnv* env, jobject, jstring ifaceName) {
  return counterQuery(env, ifaceName, &ifaceStruct::outPacketsErr, kGetOutPacketsErr, Tail::None,
                      Exit::Plain);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getCollisions(
    JNIEnv* env, jobject, jstring ifaceName) {
  return counterQuery(env, ifaceName, &ifaceStruct::collisions, kGetCollisions, Tail::None,
                      Exit::Colon);
}

}  // extern "C"
