// The plain-C floor of the file-system benchmark, called from the Java timing loop so that both
// are measured in one JVM run.
#include <jni.h>

#include "floor.h"

extern "C" JNIEXPORT jlong JNICALL
Java_com_halvex_zelmox_ep_providers_QZRFileSystemBench_floor(JNIEnv*, jclass, jint perMount) {
  return mountsFloor(perMount);
}
