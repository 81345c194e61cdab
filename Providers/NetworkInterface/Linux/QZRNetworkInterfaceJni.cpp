// The Java face of the network interface library: the native methods of
// com.halvex.zelmox.ep.providers.QZRNetworkInterface. getNetworkInterfaces rebuilds the table and
// lists its names; the nine queries answer from that table by name until the next enumeration.
// Each method holds the table it answers from for the length of the call (TableHold), so an
// enumeration on another thread never releases what it reads.
#include "QZRNetworkInterface.h"
#include "jni_support.h"
#include "libQZRNetworkInterface.h"

using qzr::network::ifaceStruct;
using qzr::network::InterfaceTable;
using qzr::network::kSite;
using qzr::network::search_iface;

namespace {

// Hands the record of the name Java passed in `table` to `answer`, when there is one: not for a
// null name (which is not looked up at all) or an unknown one. The characters are held only for
// the lookup. False when the characters of a name could not be had (out of memory: an exception
// is then pending), with its record under `function`.
template <class Answer>
bool withRecord(JNIEnv* env, const InterfaceTable& table, jstring ifaceName, const char* function,
                Answer answer) {
  qzr::jni::UtfChars name(env, ifaceName);
  if (!name.get()) {
    if (!ifaceName) return true;
    QZR_TRACE_AS(kSite, function, 0, "Exit.  Could not get the characters of the interface name.");
    return false;
  }
  if (const ifaceStruct* iface = search_iface(&table, name.get())) answer(*iface);
  return true;
}

// One counter of the named interface; -1 when it is not in the table. False, as withRecord.
bool counterOf(JNIEnv* env, const InterfaceTable& table, jstring ifaceName,
               long long ifaceStruct::*field, const char* function, long long* result) {
  *result = -1;
  return withRecord(env, table, ifaceName, function,
                    [&](const ifaceStruct& iface) { *result = iface.*field; });
}

// One text of the named interface as a Java string; null when it is not in the table (then
// *text stays null) or the string could not be made. A string or name that could not be made
// for want of memory gets its level 0 record here, and *text is then null too.
jstring textOf(JNIEnv* env, const InterfaceTable& table, jstring ifaceName,
               const char* ifaceStruct::*field, const char** text, const char* function) {
  jstring result = nullptr;
  withRecord(env, table, ifaceName, function, [&](const ifaceStruct& iface) {
    result = qzr::jni::newString(env, iface.*field);
    if (result) {
      *text = iface.*field;
    } else {
      QZR_TRACE_AS(kSite, function, 0, "Exit.  Could not make the string %s.  Returning NULL",
                   iface.*field);
    }
  });
  return result;
}

// The records of the seven counter methods differ in small ways that trace readers match on: a
// full stop after "-1" in the empty-table record or not, "Returning: " in the exit record of one.
enum class Tail { Stop, None };
enum class Exit { Plain, Colon };

// getInBytes writes its empty-table record under this name, with a lower-case b; trace readers
// match on it.
constexpr const char* kGetInbytes =
    "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInbytes";

// One counter method: "Entry", the empty-table answer, the lookup and the exit record, all under
// the method's own name (`nullFunction` overrides it for the empty-table record).
jlong counterQuery(JNIEnv* env, jstring ifaceName, long long ifaceStruct::*field,
                   const char* function, Tail tail, Exit exit, const char* nullFunction = nullptr) {
  QZR_TRACE_AS(kSite, function, 2, "Entry");
  const qzr::network::TableHold table;
  if (!table.get()) {
    const char* who = nullFunction ? nullFunction : function;
    if (tail == Tail::Stop)
      QZR_TRACE_AS(kSite, who, 2, "Exit.  The list is NULL.  Returning -1.");
    else
      QZR_TRACE_AS(kSite, who, 2, "Exit.  The list is NULL.  Returning -1");
    return -1;
  }
  long long result;
  if (!counterOf(env, *table.get(), ifaceName, field, function, &result)) return -1;
  if (exit == Exit::Colon)
    QZR_TRACE_AS(kSite, function, 2, "Exit.  Returning: %lld", result);
  else
    QZR_TRACE_AS(kSite, function, 2, "Exit.  Returning %lld", result);
  return static_cast<jlong>(result);
}

// A Java string array of the table's names, head first (index 0 is the file's last line); null
// when a string or the array could not be made (out of memory: an exception is then pending).
jobjectArray namesOf(JNIEnv* env, const GenericList* table) {
  const GenericElem* e = table->head;
  auto nameOf = [&](const GenericElem* elem) {
    return qzr::jni::newString(env, static_cast<const ifaceStruct*>(elem->data)->name);
  };
  // The array's class comes from its first string. FindClass has to work out the caller's class
  // loader, which costs more than the rest of the array; it is asked only for an empty one.
  qzr::jni::LocalRef<jstring> first(env, e ? nameOf(e) : nullptr);
  if (e && !first) return nullptr;
  qzr::jni::LocalRef<jclass> stringClass(
      env, first ? env->GetObjectClass(first.get()) : env->FindClass("java/lang/String"));
  if (!stringClass) return nullptr;
  jobjectArray array = env->NewObjectArray(table->count, stringClass.get(), nullptr);
  if (!array) return nullptr;
  for (jsize i = 0; e && i < table->count; e = e->next, ++i) {
    // Each string is dropped once stored: a table of hundreds of interfaces holds one at a time.
    qzr::jni::LocalRef<jstring> later(env, i > 0 ? nameOf(e) : nullptr);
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
  qzr::network::TableHold table(qzr::network::TableHold::empty);
  if (qzr::network::readInterfaces(&table) != 0) return nullptr;
  jobjectArray array = namesOf(env, table.get()->list);
  if (!array) {
    // A Java exception (out of memory) is pending and reaches the caller.
    QZR_TRACE_AS(kSite, "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getNetworkInterfaces", 0,
              "Exit.  Could not make the array of interface names.  Returning NULL object array.");
    return nullptr;
  }
  QZR_TRACE_AS(kSite, "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getNetworkInterfaces", 2, "Exit.  Returning object array.");
  return array;
}

JNIEXPORT jstring JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getType(
    JNIEnv* env, jobject, jstring ifaceName) {
  QZR_TRACE_AS(kSite, "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getType", 2, "Entry");
  const qzr::network::TableHold table;
  if (!table.get()) {
    QZR_TRACE_AS(kSite, "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getType", 2, "Exit.  The list is NULL.  Returning NULL");
    return nullptr;
  }
  const char* type = nullptr;
  jstring result = textOf(env, *table.get(), ifaceName, &ifaceStruct::ifaceType, &type, __func__);
  if (type) QZR_TRACE_AS(kSite, "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getType", 2, "Exit.  Returning %s", type);
  return result;
}

JNIEXPORT jstring JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getStatus(
    JNIEnv* env, jobject, jstring ifaceName) {
  QZR_TRACE_AS(kSite, "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getStatus", 2, "Entry");
  const qzr::network::TableHold table;
  if (!table.get()) {
    QZR_TRACE_AS(kSite, "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getStatus", 2, "Exit.  The list is NULL.  Returning NULL.");
    return nullptr;
  }
  const char* status = nullptr;
  jstring result = textOf(env, *table.get(), ifaceName, &ifaceStruct::status, &status, __func__);
  if (status) QZR_TRACE_AS(kSite, "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getStatus", 2, "Exit.  Returning %s", status);
  return result;
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInPackets(
    JNIEnv* env, jobject, jstring ifaceName) {
  return counterQuery(env, ifaceName, &ifaceStruct::inPackets, __func__, Tail::Stop, Exit::Plain);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInBytes(
    JNIEnv* env, jobject, jstring ifaceName) {
  return counterQuery(env, ifaceName, &ifaceStruct::inBytes, __func__, Tail::Stop, Exit::Plain,
                      kGetInbytes);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutBytes(
    JNIEnv* env, jobject, jstring ifaceName) {
  return counterQuery(env, ifaceName, &ifaceStruct::outBytes, __func__, Tail::Stop, Exit::Plain);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInPacketsErr(
    JNIEnv* env, jobject, jstring ifaceName) {
  return counterQuery(env, ifaceName, &ifaceStruct::inPacketsErr, __func__, Tail::None,
                      Exit::Plain);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutPackets(
    JNIEnv* env, jobject, jstring ifaceName) {
  return counterQuery(env, ifaceName, &ifaceStruct::outPackets, __func__, Tail::Stop, Exit::Plain);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutPacketsErr(
    JNIEnv* env, jobject, jstring ifaceName) {
  return counterQuery(env, ifaceName, &ifaceStruct::outPacketsErr, __func__, Tail::None,
                      Exit::Plain);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getCollisions(
    JNIEnv* env, jobject, jstring ifaceName) {
  return counterQuery(env, ifaceName, &ifaceStruct::collisions, __func__, Tail::None, Exit::Colon);
}

}  // extern "C"
