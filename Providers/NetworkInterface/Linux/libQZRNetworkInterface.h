// What the files of the network interface library share: where its records come from, its
// process-wide state (the interface table) and its native methods.
#ifndef QZR_LIB_QZR_NETWORK_INTERFACE_H
#define QZR_LIB_QZR_NETWORK_INTERFACE_H

#include <jni.h>

#include <mutex>
#include <string_view>
#include <unordered_map>

#include "genericList.h"
#include "trace_support.h"

namespace qzr::network {

inline constexpr trace::Site kSite{"QZRNetworkInterface",
                                   "Providers/NetworkInterface/Linux/QZRNetworkInterface"};

// The exported name under which the enumeration writes its records, those of its helpers too.
inline constexpr const char* kGetNetworkInterfaces =
    "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getNetworkInterfaces";

struct ifaceStruct;  // one interface: QZRNetworkInterface.h

// ---- Process-wide state ----------------------------------------------------------------------
//
// The interface table: one ifaceStruct per interface line of the latest enumeration, the file's
// last line at the head; its release function is ifaceDealloc. Null before the first enumeration
// and after one that could not make its list. Never released otherwise: it lives until the next
// enumeration replaces it.
extern GenericList* list;

// Beside it, the index of its names: for each name (its own bytes, or the name Java received for
// it), the record that a walk of `list` from its head finds first; the keys point into the
// records. `indexed` is false for a short list or when the index could not be had (out of
// memory): lookups then walk `list`.
using NameIndex = std::unordered_map<std::string_view, const ifaceStruct*>;
NameIndex& nameIndex();
extern bool indexed;

// The guard of `list` and its index. getNetworkInterfaces holds it from the release of the
// previous table to the index of the next, so a query never meets a table half released or half
// built, and the names an enumeration lists stay answerable until the next one completes. A query
// holds it only while it looks a name up and copies its answer. No JNI call is made while it is
// held. A plain mutex, not a reader-writer lock: the holds are short, and a rebuild must not
// starve behind a stream of queries. Constant-initialised with nothing to destroy, so that the
// library runs nothing at load or unload.
std::mutex& tableLock();

}  // namespace qzr::network

// The native methods of com.halvex.zelmox.ep.providers.QZRNetworkInterface.
extern "C" {
JNIEXPORT jobjectArray JNICALL
Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getNetworkInterfaces(JNIEnv*, jobject);
JNIEXPORT jstring JNICALL
Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getType(JNIEnv*, jobject, jstring);
JNIEXPORT jstring JNICALL
Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getStatus(JNIEnv*, jobject, jstring);
JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInPackets(JNIEnv*, jobject, jstring);
JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInBytes(JNIEnv*, jobject, jstring);
JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutBytes(JNIEnv*, jobject, jstring);
JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInPacketsErr(JNIEnv*, jobject, jstring);
JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutPackets(JNIEnv*, jobject, jstring);
JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutPacketsErr(JNIEnv*, jobject,
                                                                         jstring);
JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getCollisions(JNIEnv*, jobject, jstring);
}

#endif
