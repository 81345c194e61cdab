// Where the chain of our statistics library comes from, and how tests and benchmarks choose it.
//
// The library has two sources. By default it reads this machine's disks from /proc/diskstats:
// one I/O statistic per line, of class "disk" for a whole disk (one with an entry under
// /sys/block) and "partition" otherwise, its module the block driver that /proc/devices names for
// the major number. The other source hands out a chain the caller sets: entries, counters and
// failures, so the disk library can be driven through every case without a kernel.
#ifndef QZR_KSTAT_SOURCES_H
#define QZR_KSTAT_SOURCES_H

#include <stddef.h>

#include "kstat.h"

#ifdef __cplusplus
extern "C" {
#endif

// One entry of a set chain. The strings are copied (cut to KSTAT_STRLEN - 1 bytes); null counts
// as "".
typedef struct qzr_kstat_entry {
  unsigned char type;
  const char* module;
  const char* name;
  const char* cls;
  kstat_io_t io;    // what kstat_read gives for the entry
  int read_fails;   // non-zero: kstat_read of the entry fails with EIO
} qzr_kstat_entry;

// From the next kstat_open on, every handle's chain is a copy of these n entries (n may be 0).
// Returns 0, or -1 when they cannot be copied (the source is then unchanged).
int qzr_kstat_use_entries(const qzr_kstat_entry* entries, size_t n);

// Back to the default source, /proc/diskstats.
void qzr_kstat_use_diskstats(void);

// While `fail` is non-zero every kstat_open fails with EAGAIN, whatever the source.
void qzr_kstat_fail_open(int fail);

// The folder put in front of /proc/diskstats, /proc/devices and /sys/block (null or "" for
// none); also forgets what the diskstats source remembered of the devices.
void qzr_kstat_set_root(const char* root);

// Handles opened and not yet closed.
int qzr_kstat_open_handles(void);

#ifdef __cplusplus
}
#endif

#endif
