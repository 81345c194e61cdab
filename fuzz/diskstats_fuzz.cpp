// /proc/diskstats, whatever it holds: the statistics library's chain and every record in it,
// then the disk library's walk over them.
#include <cstddef>
#include <cstdint>

#include "QZRPhysicalDisk.h"
#include "fuzz_support.h"
#include "kstat.h"
#include "kstat_sources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qzr_kstat_set_root(qzr::fuzz::root().c_str());  // forget what the last input held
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
