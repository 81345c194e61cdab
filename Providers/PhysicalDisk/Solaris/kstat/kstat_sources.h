// Where the chain of our statistics library comes from, and how tests choose it.
//
// The library has two sources. By default it reads this machine's disks from /proc/diskstats
// (through the /proc seam, so a test's ProcRoot points it at a fixture tree): one I/O statistic
// per line, its module the block driver that /proc/devices names for the major number, its class
// "disk" for a whole disk (an entry under /sys/block with a `device` link: a device backs it),
// "virtual" for another whole device (loop, RAM, zram, device-mapper, md, ...) and "partition"
// for a name with no entry under /sys/block. The other source hands out a chain the caller sets:
// entries, counters and failures, so the disk library can be driven through every case without
// a kernel.
//
// The functions below are for the test build, which links the library's objects into the test
// program. The shipped libkstat.so.1 exports none of them.
#ifndef QZR_KSTAT_SOURCES_H
#define QZR_KSTAT_SOURCES_H

#include <cstddef>

#include "kstat.h"

namespace qzr::kstat {

// One entry of a set chain. The strings are copied (cut to KSTAT_STRLEN - 1 bytes); null counts
// as "".
struct SetEntry {
  unsigned char type;
  const char* module;
  const char* name;
  const char* cls;
  kstat_io_t io;    // what kstat_read gives for the entry
  bool readFails;   // kstat_read of the entry fails with EIO
};

// From the next kstat_open on, every handle's chain is a copy of these n entries (n may be 0).
// False when they cannot be copied (the source is then unchanged).
bool useEntries(const SetEntry* entries, std::size_t n);

// Back to the default source, /proc/diskstats.
void useDiskstats();

// While `fail` is true every kstat_open fails with EAGAIN, whatever the source.
void failOpen(bool fail);

// Handles opened and not yet closed.
int openHandles();

}  // namespace qzr::kstat

#endif
