// /proc/meminfo, /proc/vmstat and the paging line of /proc/stat, whatever they hold.
#include <cstddef>
#include <cstdint>

#include "QZRMemory.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  long long v[8] = {};
  qzr::fuzz::put("meminfo", data, size);
  qzr::memory::getMemInfo(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
  // The same bytes as the counter layout, then as the paging-line layout.
  qzr::fuzz::put("vmstat", data, size);
  qzr::memory::getPageCounters(&v[0], &v[1]);
  qzr::fuzz::remove("vmstat");
  qzr::fuzz::put("stat", data, size);
  qzr::memory::getPageCounters(&v[0], &v[1]);
  return 0;
}
