// What the files of the network interface library share: where its records come from, its
// process-wide state (the interface table) and its native methods.
#ifndef QZR_LIB_QZR_NETWORK_INTERFACE_H
#define QZR_LIB_QZR_NETWORK_INTERFACE_H

#include <jni.h>

#include <atomic>
#include <condition_variable>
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
// One enumeration's interface table, never changed once published. `list` holds one ifaceStruct
// per interface line of that read, the file's last line at the head; `byName` finds the element
// that a walk of `list` from its head finds first under a name, whether its own bytes or the
// name Java received for it. Releasing the table releases `list` and its records.
struct InterfaceTable {
  GenericList* list = nullptr;
  std::unordered_map<std::string_view, const ifaceStruct*> byName;  // keys point into the records
  bool indexed = false;  // false for a short list, or out of memory: lookups then walk `list`

  InterfaceTable() = default;
  InterfaceTable(const InterfaceTable&) = delete;
  InterfaceTable& operator=(const InterfaceTable&) = delete;
  ~InterfaceTable();
};

// What one thread is reading: the table it holds while a query runs (TableHold,
// QZRNetworkInterface.h), null at other times. Only its own thread writes `reading`.
struct Reader {
  std::atomic<const InterfaceTable*> reading{nullptr};
  int holds = 0;  // the thread's holds, nested ones counted
  Reader* prev = nullptr;
  Reader* next = nullptr;  // TableSlot::readers, under TableSlot::lock
};

// The latest table and its guard. A query reads `table` with no lock: it marks the table it
// reads in its thread's Reader, then checks that the table is still the latest and no rebuild has
// begun. Each getNetworkInterfaces, under `lock`, sets `rebuilding`, takes `table` out and waits
// until no Reader marks it; then it releases it (outside the lock), builds the next table with no
// lock held and publishes it under `lock`. Queries that come while `rebuilding` wait on
// `published` for the new table. `table` (owned) is null until the first enumeration, or when the
// latest could not make its list; the slot is never destroyed, as the table has always lived
// until the process ends.
struct TableSlot {
  std::mutex lock;
  std::condition_variable published;
  std::atomic<const InterfaceTable*> table{nullptr};
  std::atomic<bool> rebuilding{false};
  Reader* readers = nullptr;  // one per thread that has read the table, until the thread ends
};
extern TableSlot& current;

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
