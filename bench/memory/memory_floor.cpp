/*
 * Exposes the /proc/meminfo read floor to Java for in-JVM timing.
 */
#include <jni.h>

#include "read_floor.h"

extern "C" JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRMemoryBench_readMeminfo(JNIEnv*, jclass) {
  return readWholeFile("/proc/meminfo");
}
