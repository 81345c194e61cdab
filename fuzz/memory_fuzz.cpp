// /proc/meminfo, /proc/vmstat and the paging line of /proc/stat, whatever they hold; the Java
// methods' sums over the figures too, so absurd numbers reach every sum and difference.
#include <cstddef>
#include <cstdint>

#include "QZRMemory.h"
#include "fuzz_support.h"
#include "libQZRMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  long long v[8] = {};
  qzr::fuzz::put("meminfo", data, size);
  qzr::memory::getMemInfo(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
  Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalVirtualStorage(nullptr, nullptr);
  Java_com_halvex_zelmox_ep_providers_QZRMemory_getUsedVirtualStorage(nullptr, nullptr);
  Java_com_halvex_zelmox_ep_providers_QZRMemory_getAvailVirtualStorage(nullptr, nullptr);
  // The same bytes as the counter layout, then as the paging-line layout.
  qzr::fuzz::put("vmstat", data, size);
  qzr::memory::getPageCounters(&v[0], &v[1]);
  qzr::fuzz::remove("vmstat");
  qzr::fuzz::put("stat", data, size);
  qzr::memory::getPageCounters(&v[0], &v[1]);
  return 0;
}
