// What the files of the file library share: where its records come from, its process-wide state
// (the CRC-32 table, filled once and then only read, and the implementation chosen for tests and
// benchmarks) and its native method.
#ifndef QZR_LIB_QZR_FILE_H
#define QZR_LIB_QZR_FILE_H

#include <jni.h>

#include <atomic>
#include <cstdint>

#include "trace_support.h"

namespace qzr::file {

inline constexpr trace::Site kSite{"QZRFile", "Providers/common/QZRFile"};

}  // namespace qzr::file

namespace qzr::crc {

// crc_table[0] is the byte-wise table: entry b is the register after feeding byte b into a zero
// register. crc_table[k][b] is the same for byte b followed by k zero bytes, which lets the table
// method fold 16 bytes per step. Filled on first use, never changed after.
extern uint32_t crc_table[16][256];
// Set to 1 once crc_table has been filled; never cleared.
extern std::atomic<int> crc_table_computed;
// The implementation a test or benchmark chose with use(); -1 while none was chosen.
extern std::atomic<int> chosen;

}  // namespace qzr::crc

// The native method of com.halvex.zelmox.ep.providers.QZRFile.
extern "C" JNIEXPORT void JNICALL Java_com_halvex_zelmox_ep_providers_QZRFile_getValues(
    JNIEnv* env, jobject self, jobject target, jobjectArray fileNames);

#endif
