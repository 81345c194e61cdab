// /proc/mounts, whatever it holds: the listing keeps what passes the filter and frees it all.
#include <cstddef>
#include <cstdint>

#include "QZRFileSystem.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qzr::fuzz::put("mounts", data, size);
  qzr::filesystem::buildMountList();
  qzr::filesystem::freeMemory();
  return 0;
}
