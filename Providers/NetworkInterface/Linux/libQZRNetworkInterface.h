// What the files of the network interface library share: where its records come from, its
// process-wide state (the interface table) and its native methods.
#ifndef QZR_LIB_QZR_NETWORK_INTERFACE_H
#define QZR_LIB_QZR_NETWORK_INTERFACE_H

#include <jni.h>

#include "genericList.h"
#include "trace_support.h"

namespace qzr::network {

inline constexpr trace::Site kSite{"QZRNetworkInterface",
                                   "Providers/NetworkInterface/Linux/QZRNetworkInterface"};

// The exported name under which the enumeration writes its records, those of its helpers too.
inline constexpr const char* kGetNetworkInterfaces =
    "Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getNetworkInterfaces";

// ---- Process-wide state ----------------------------------------------------------------------
//
// The interface table: one ifaceStruct (QZRNetworkInterface.h) per interface line of the latest
// read, the file's last line at the head; null until the first enumeration, or when the latest
// could not make its table. getNetworkInterfaces releases it and builds the next one; the nine
// queries read it by name. Nothing guards it: the host calls one native method at a time.
extern GenericList* list;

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
