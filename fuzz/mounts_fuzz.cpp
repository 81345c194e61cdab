// /proc/mounts, whatever it holds: the listing keeps what passes the filter and frees it all.
// The first bytes also make a statvfs record, so the six capacity figures meet every count the
// kernel could report (all ones: the largest) and must stay defined.
#include <sys/statvfs.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "QZRFileSystem.h"
#include "fuzz_support.h"

namespace {

void figures(const std::uint8_t* data, std::size_t size) {
  std::uint64_t v[7] = {};
  std::memcpy(v, data, size < sizeof v ? size : sizeof v);
  struct statvfs s{};
  s.f_frsize = static_cast<unsigned long>(v[0]);
  s.f_blocks = static_cast<fsblkcnt_t>(v[1]);
  s.f_bfree = static_cast<fsblkcnt_t>(v[2]);
  s.f_bavail = static_cast<fsblkcnt_t>(v[3]);
  s.f_files = static_cast<fsfilcnt_t>(v[4]);
  s.f_ffree = static_cast<fsfilcnt_t>(v[5]);
  s.f_favail = static_cast<fsfilcnt_t>(v[6]);
  namespace fs = qzr::filesystem;
  const double all[] = {fs::totalKBytes(s), fs::usedKBytes(s), fs::availKBytes(s),
                        fs::totalInodes(s), fs::usedInodes(s), fs::availInodes(s)};
  for (double d : all) {
    if (!(d >= 0.0) || d > 1e300) __builtin_trap();  // a count is never negative, NaN or endless
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qzr::fuzz::put("mounts", data, size);
  qzr::filesystem::buildMountList();
  qzr::filesystem::freeMemory();
  figures(data, size);
  return 0;
}
