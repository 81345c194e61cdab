// What the files of the process library share: where its records come from, its process-wide
// state (none: every walk and every reader opens its files afresh) and its native methods.
#ifndef QZR_LIB_QZR_PROCESS_H
#define QZR_LIB_QZR_PROCESS_H

#include <jni.h>

#include "trace_support.h"

namespace qzr::process {

inline constexpr trace::Site kSite{"QZRProcess", "Providers/Process/Linux/QZRProcess"};

// The walk's detail record of each process says "Process"; trace readers match on it.
inline constexpr trace::Site kProcessSite{"Process", "Providers/Process/Linux/QZRProcess"};

// The exported name of the walk's Java method, which every record of the walk carries.
inline constexpr const char* kGetProcessesName =
    "Java_com_halvex_zelmox_ep_providers_QZRProcess_getProcesses";

}  // namespace qzr::process

// The native methods of com.halvex.zelmox.ep.providers.QZRProcess and ProcData.
extern "C" {
JNIEXPORT void JNICALL Java_com_halvex_zelmox_ep_providers_QZRProcess_getProcesses(JNIEnv*,
                                                                                  jobject);
JNIEXPORT jint JNICALL Java_com_halvex_zelmox_ep_providers_QZRProcess_getNumProcessors(JNIEnv*,
                                                                                      jobject);
JNIEXPORT jstring JNICALL Java_com_halvex_zelmox_ep_providers_ProcData_getTerminal(JNIEnv*,
                                                                                  jobject, jlong);
}

#endif
