// /proc/diskstats, whatever it holds: the statistics library's chain and every record in it,
// then the disk library's walk over them. The library's objects are in this program, so the
// fuzz tree's root leads it through the one /proc seam.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "QZRPhysicalDisk.h"
#include "fuzz_support.h"
#include "kstat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A line named sda is a whole disk, so the walk folds what such lines hold.
  static const bool tree =
      std::filesystem::create_directories(qzr::fuzz::root() + "/sys/block/sda/device");
  (void)tree;
  qzr::fuzz::put("diskstats", data, size);
  if (kstat_ctl_t* kc = kstat_open()) {
    for (kstat_t* ks = kc->kc_chain; ks; ks = ks->ks_next) {
      kstat_io_t io;
      kstat_read(kc, ks, &io);
    }
    kstat_close(kc);
  }
  qzr::disk::fetch_kstat_disk_info();
  return 0;
}
