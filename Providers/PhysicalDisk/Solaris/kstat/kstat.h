// The kernel-statistics interface the disk library samples: a handle whose chain lists every
// statistic of the system, and a read that fills the I/O counters of one entry.
//
// This is our own library standing where the platform's would; it declares only what the disk
// library uses. On a build that links the platform's library its own header is used instead.
#ifndef QZR_KSTAT_H
#define QZR_KSTAT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t hrtime_t;  // nanoseconds

#define KSTAT_STRLEN 32  // room of a name, class or module, its terminating NUL included

// Kinds of statistics; the disk library looks only at I/O statistics.
#define KSTAT_TYPE_NAMED 1
#define KSTAT_TYPE_IO 3

typedef struct kstat {
  struct kstat* ks_next;  // the next entry of the chain; null after the last
  unsigned char ks_type;
  char ks_module[KSTAT_STRLEN];  // the driver that keeps the statistic
  char ks_name[KSTAT_STRLEN];    // the device
  char ks_class[KSTAT_STRLEN];   // "disk" for a whole disk, "partition" for part of one, ...
} kstat_t;

typedef struct kstat_ctl {
  kstat_t* kc_chain;  // the first entry; null for an empty chain
} kstat_ctl_t;

// Cumulative I/O counters of one device.
typedef struct kstat_io {
  uint64_t nread;         // bytes read
  uint64_t nwritten;      // bytes written
  uint32_t reads;         // read operations completed (wraps at 2^32)
  uint32_t writes;        // write operations completed (wraps at 2^32)
  hrtime_t rtime;         // time spent doing I/O
  hrtime_t wlastupdate;   // when the counters were taken
} kstat_io_t;

// Opens a handle on the statistics as they stand now; null (errno set) when they cannot be read.
kstat_ctl_t* kstat_open(void);

// Fills `data` (a kstat_io_t for an I/O statistic) with the counters of `ksp`, an entry of the
// handle's chain. Returns 0, or -1 (errno set) when the entry cannot be read.
int kstat_read(kstat_ctl_t* kc, kstat_t* ksp, void* data);

// Releases the handle and its chain. Returns 0; -1 for a null handle.
int kstat_close(kstat_ctl_t* kc);

#ifdef __cplusplus
}
#endif

#endif
