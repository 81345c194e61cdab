// /proc/diskstats, whatever it holds: the statistics library's chain and every record in it,
// then the disk library's walk over them and the metrics of what it stored. The library's objects
// are in this program, so the fuzz tree's root leads it through the one /proc seam.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "QZRPhysicalDisk.h"
#include "fuzz_support.h"
#include "kstat.h"
#include "libQZRPhysicalDisk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A line named sda is a whole disk, so the walk folds what such lines hold.
  static const bool tree =
      std::filesystem::create_directories(qzr::fuzz::root() + "/sys/block/sda/device");
  (void)tree;
  qzr::fuzz::put("diskstats", data, size);
  if (kstat_ctl_t* kc = kstat_open()) {
    for (kstat_t* ks = kc->kc_chain; ks; ks = ks->ks_next) {
      // A line that made an entry had counters when the handle was opened; reading them later
      // must not find otherwise.
      kstat_io_t io;
      if (kstat_read(kc, ks, &io) != 0) __builtin_trap();
    }
    kstat_close(kc);
  }
  qzr::disk::fetch_kstat_disk_info();
  // Every metric of every disk the walk stored, as a getter works it out over eleven seconds: the
  // changes of absurd counters (against those of the input before) go through its arithmetic.
  qzr::disk::interval_between_last_fetches = 11;
  for (int32_t i = 0; i < qzr::disk::n_disks; ++i) {
    for (int32_t metric = 0; metric <= 10; ++metric) {
      qzr::disk::get_disk_data(qzr::disk::disk_io_info[i]->disk, metric);
    }
  }
  return 0;
}
