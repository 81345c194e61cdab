// The sampling and metric side of the disk library: one walk of the kernel statistics at most in
// any ten seconds, one record per disk with its latest cumulative counters and their changes, and
// the eleven metrics worked out from those changes. No JNI here; the process-wide state these
// functions keep, and the lock that guards it, are declared in libQZRPhysicalDisk.h.
#ifndef QZR_PHYSICAL_DISK_H
#define QZR_PHYSICAL_DISK_H

#include <kstat.h>
#include <sys/time.h>

#include <cstdint>

namespace qzr::disk {

constexpr int kMaxDisks = 1000;

// Metric identifiers of get_disk_data.
enum Metric : int32_t {
  READ_BYTES_SEC = 0,
  WRITE_BYTES_SEC = 1,
  TOTAL_BYTES_SEC = 2,
  NUM_READS_SEC = 3,
  NUM_WRITES_SEC = 4,
  NUM_TOTAL_SEC = 5,
  ACTIVE = 6,
  RACTIVE = 7,
  WACTIVE = 8,
  AVG_DISK_BYTES_XFER = 9,
  AVG_DISK_SEC_XFER = 10,
};

// One disk slot: the counters of the latest sample and their changes since the walk before.
struct diskinfo {
  uint64_t nread;        // bytes
  uint64_t nwritten;     // bytes
  uint64_t reads;        // the sample's 32-bit count, zero-extended
  uint64_t writes;       // likewise
  uint64_t rtime;        // nanoseconds
  uint64_t wlastupdate;  // nanoseconds
  float delta_nread;
  float delta_nwritten;
  float delta_rtime;
  float delta_reads;
  float delta_writes;
  float delta_totXfers;
  float delta_totBytes;
  float delta_wlastupdate;
  char* disk;  // owned copy of the disk's name; null until the slot is first folded
  // The changes that a counter at its limit (or come from one) makes meaningless: kAtLimit*
  // bits, set by a fold that compared against the walk before.
  uint32_t atLimit;
};

// Bits of diskinfo::atLimit. Our statistics library gives a counter that does not fit as the
// largest value of its type (bytes 2^64 - 1, times 2^63 - 1 ns), so its change says nothing.
constexpr uint32_t kAtLimitRead = 1;     // nread
constexpr uint32_t kAtLimitWritten = 2;  // nwritten
constexpr uint32_t kAtLimitTime = 4;     // rtime or wlastupdate

// The refresh: walks the statistics when at least 11 seconds have passed since the latest walk.
// Holds stateLock() for the decision and the walk together. False when a walk was due
// and ran out of memory (the table then stays as it was, and the next refresh walks again).
bool fetch_kstat_ifnecessary();

// What fetch_kstat_disk_info returns when it ran out of memory: no handle (kstat_open failed
// with ENOMEM), or no record or name copy for a disk.
constexpr int kWalkNoMemory = -2;

// One walk of the statistics chain: the records of the slots it fills are built aside and take
// the table's place at the end, with the count and the index. Returns 0; -1 when no handle could
// be opened, or kWalkNoMemory: then nothing visible changed (a slot past n_disks may have got its
// zeroed record). The caller holds stateLock(), as do the two below.
int fetch_kstat_disk_info();

void initialize_disk_info();

// Folds one sample into `r`, the record that slot `slot` is to hold (the walk's copy of the
// slot's record), and makes r.disk the name: r.disk stays where it holds the name already, else
// it becomes a fresh copy and the pointer it held is left to the caller (the slot's record still
// owns it). With `newBaseline` the sample only becomes the counters the next walk compares
// against: every change of this period is 0. Returns 0, or -1 when the name cannot be copied
// (r is then unchanged).
int copy_diskinfo(int32_t slot, diskinfo& r, kstat_io_t sample, const char* name,
                  bool newBaseline);

// One metric of one disk from the stored changes: -1.0 while they are not usable (first walk, or
// an interval that is not positive) or when a change it needs came from a counter at its limit,
// 0.0 for an unknown disk or metric or a guarded case. Holds stateLock() to copy the
// interval and the disk's record, and works out the metric after.
float get_disk_data(const char* name, int32_t metric);

// For tests: the wall clock the library reads (gettimeofday by default; null restores it), and
// a return to the state at load, every record freed. Both hold stateLock().
using Clock = int (*)(struct timeval*);
void setClockForTesting(Clock clock);
void resetForTesting();

}  // namespace qzr::disk

#endif
