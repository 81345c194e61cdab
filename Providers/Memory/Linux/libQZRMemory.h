// What the files of the memory library share: where its records come from, its process-wide
// state (none: every query reads /proc afresh) and its native methods.
#ifndef QZR_LIB_QZR_MEMORY_H
#define QZR_LIB_QZR_MEMORY_H

#include <jni.h>

#include "trace_support.h"

namespace qzr::memory {

inline constexpr trace::Site kSite{"QZRMemory", "Providers/Memory/Linux/QZRMemory"};

}  // namespace qzr::memory

// The native methods of com.halvex.zelmox.ep.providers.QZRMemory.
extern "C" {
JNIEXPORT void JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_initialize(JNIEnv*, jobject);
JNIEXPORT jint JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_refresh(JNIEnv*, jobject);
JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageIns(JNIEnv*, jobject);
JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRMemory_getPageOuts(JNIEnv*, jobject);
JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalVirtualStorage(JNIEnv*, jobject);
JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedVirtualStorage(JNIEnv*, jobject);
JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailVirtualStorage(JNIEnv*, jobject);
JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalSwapSpace(JNIEnv*, jobject);
JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedSwapSpace(JNIEnv*, jobject);
JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailSwapSpace(JNIEnv*, jobject);
}

#endif
