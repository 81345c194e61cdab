// Disk sampling and metrics: walks the kernel statistics chain, keeps per disk slot the latest
// cumulative I/O counters and their changes since the walk before, and answers one metric of one
// disk from those changes. The process-wide state sits under one lock (libQZRPhysicalDisk.h), so
// host threads may call in any mix.
#include "QZRPhysicalDisk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "alloc.h"
#include "lasting.h"
#include "libQZRPhysicalDisk.h"

namespace qzr::disk {

namespace {
char modelNameText[] = "QZRPhysicalDisk";
char fileNameText[] = "Providers/PhysicalDisk/Solaris/QZRPhysicalDisk";
}  // namespace

int32_t n_disks = 0;
int64_t lastfetched = 0;
int32_t interval_between_last_fetches = 1;
int32_t inited = 0;
char* modelName = modelNameText;
char* fileName = fileNameText;
diskinfo* disk_io_info[kMaxDisks];
bool sampled = false;
bool walkTimeUnknown = false;
bool indexCurrent = false;

std::mutex& stateLock() {
  // Constant-initialised, with nothing to destroy: no code of ours runs at load or unload.
  static std::mutex lock;
  return lock;
}

// The index lives as long as the table, until the process ends (lasting.h).
DiskIndex& diskIndex() { return lasting<DiskIndex>(); }

namespace {

// The names under which the functions of this file write their records.
constexpr const char* kInitialize = "initialize_disk_info";
constexpr const char* kCopy = "copy_diskinfo";
constexpr const char* kWalk = "fetch_kstat_disk_info";
constexpr const char* kDecide = "fetch_kstat_ifnecessary";
constexpr const char* kMetricFunction = "get_disk_data";

int systemClock(struct timeval* tv) { return ::gettimeofday(tv, nullptr); }
Clock readClock = systemClock;

}  // namespace

void setClockForTesting(Clock c) {
  const std::lock_guard<std::mutex> hold(stateLock());
  readClock = c ? c : systemClock;
}

void resetForTesting() {
  const std::lock_guard<std::mutex> hold(stateLock());
  diskIndex().clear();  // its keys point into the names freed here
  for (diskinfo*& r : disk_io_info) {
    if (r) std::free(r->disk);
    std::free(r);
    r = nullptr;
  }
  n_disks = 0;
  lastfetched = 0;
  interval_between_last_fetches = 1;
  inited = 0;
  sampled = false;
  walkTimeUnknown = false;
  indexCurrent = false;
  readClock = systemClock;
}

void initialize_disk_info() {
  QZR_TRACE_AS(site(), kInitialize, 2, "Entry");
  for (diskinfo*& r : disk_io_info) r = nullptr;
  QZR_TRACE_AS(site(), kInitialize, 2, "Exit");
}

namespace {

// The growth of a 64-bit counter; one that went down (a reset or a different device) grew by 0.
float change64(uint64_t now, uint64_t before) {
  return now >= before ? static_cast<float>(now - before) : 0.0f;
}

// The growth of a 32-bit operation counter, modulo 2^32 so a wrap counts what was added.
float change32(uint64_t now, uint64_t before) {
  return static_cast<float>(
      static_cast<uint32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(before)));
}

// Which changes a counter at its limit spoils, on either end of the period.
uint32_t atLimit(const kstat_io_t& now, const diskinfo& before) {
  constexpr uint64_t kBytes = UINT64_MAX;
  constexpr uint64_t kTime = INT64_MAX;  // a negative time, taken unsigned, is past it too
  uint32_t bits = 0;
  if (now.nread == kBytes || before.nread == kBytes) bits |= kAtLimitRead;
  if (now.nwritten == kBytes || before.nwritten == kBytes) bits |= kAtLimitWritten;
  if (static_cast<uint64_t>(now.rtime) >= kTime || before.rtime >= kTime ||
      static_cast<uint64_t>(now.wlastupdate) >= kTime || before.wlastupdate >= kTime)
    bits |= kAtLimitTime;
  return bits;
}

// Fills the index with the record of the lowest slot of each name below n_disks, as the walk
// left them: the slots go in order, and a name met again keeps its lower slot. Out of memory the
// index stays empty and the getters go through the slots.
void indexNames() {
  DiskIndex& index = diskIndex();
  index.clear();
  indexCurrent = false;
  try {
    index.reserve(static_cast<std::size_t>(n_disks));
    for (int32_t i = 0; i < n_disks; ++i) {
      const diskinfo* r = disk_io_info[i];
      if (r && r->disk) index.emplace(r->disk, r);
    }
    indexCurrent = true;
  } catch (const std::bad_alloc&) {
    index.clear();
  }
}

}  // namespace

int copy_diskinfo(int32_t slot, diskinfo& r, kstat_io_t s, const char* name, bool newBaseline) {
  QZR_TRACE_AS(site(), kCopy, 2, "Entry-- copying info for %s (with ull math)", name);
  // The slot's own copy stands while the name is the same; a new name gets a fresh copy.
  const bool sameName = r.disk && std::strcmp(r.disk, name) == 0;
  char* nameCopy = sameName ? r.disk : mem::duplicate(name);
  if (!nameCopy) {
    QZR_TRACE_AS(site(), kCopy, 0,
                 "cannot copy the name of disk %s; the disk figures stay as they were", name);
    QZR_TRACE_AS(site(), kCopy, 2, "Exit");
    return -1;
  }
  if (newBaseline) {
    QZR_TRACE_AS(site(), kCopy, 3, "new baseline for %s in slot %d", name, slot);
    r.delta_rtime = r.delta_wlastupdate = r.delta_nread = r.delta_nwritten = 0.0f;
    r.delta_reads = r.delta_writes = 0.0f;
    r.atLimit = 0;
  } else {
    r.atLimit = atLimit(s, r);
    r.delta_rtime = change64(static_cast<uint64_t>(s.rtime), r.rtime);
    r.delta_wlastupdate = change64(static_cast<uint64_t>(s.wlastupdate), r.wlastupdate);
    r.delta_nread = change64(s.nread, r.nread);
    r.delta_nwritten = change64(s.nwritten, r.nwritten);
    r.delta_reads = change32(s.reads, r.reads);
    r.delta_writes = change32(s.writes, r.writes);
  }
  r.delta_totBytes = r.delta_nread + r.delta_nwritten;
  r.delta_totXfers = r.delta_reads + r.delta_writes;
  r.nread = s.nread;
  r.nwritten = s.nwritten;
  r.reads = s.reads;
  r.writes = s.writes;
  r.rtime = static_cast<uint64_t>(s.rtime);
  r.wlastupdate = static_cast<uint64_t>(s.wlastupdate);
  r.disk = nameCopy;
  // One line, so the message can be found whole.
  // clang-format off
  QZR_TRACE_AS(site(), kCopy, 3, "3:metrics: disk = %s, nread = %llu, nwritten = %llu reads = %llu, writes = %llu, delta_reads = %f, delta_writes = %f, delta_nread = %f, delta_nwritten = %f,  delta_rtime = %f , delta_wlastupdate = %f, wlastupdate = %llu, rtime = %llu",
               // clang-format on
               r.disk, static_cast<unsigned long long>(r.nread),
               static_cast<unsigned long long>(r.nwritten),
               static_cast<unsigned long long>(r.reads),
               static_cast<unsigned long long>(r.writes), static_cast<double>(r.delta_reads),
               static_cast<double>(r.delta_writes), static_cast<double>(r.delta_nread),
               static_cast<double>(r.delta_nwritten), static_cast<double>(r.delta_rtime),
               static_cast<double>(r.delta_wlastupdate),
               static_cast<unsigned long long>(r.wlastupdate),
               static_cast<unsigned long long>(r.rtime));
  QZR_TRACE_AS(site(), kCopy, 2, "Exit");
  return 0;
}

namespace {

// The next table, as a walk builds it aside: slot i's record as the walk leaves it, and whether
// its name is a fresh copy that the table does not hold yet.
struct Folded {
  diskinfo record;
  bool newName;
};

// Releases the fresh names of a walk that does not go through.
void discard(const std::vector<Folded>& next) {
  for (const Folded& f : next) {
    if (f.newName) std::free(f.record.disk);
  }
}

// Makes the walk's table the current one: each slot takes its new record, releasing the name it
// held where the walk brought a new one; then the count, and the index where the names changed.
void commit(const std::vector<Folded>& next) {
  const auto count = static_cast<int32_t>(next.size());
  bool renamed = count != n_disks;
  for (int32_t i = 0; i < count; ++i) {
    diskinfo* r = disk_io_info[i];
    if (next[i].newName) {
      std::free(r->disk);
      renamed = true;
    }
    *r = next[i].record;
  }
  n_disks = count;
  if (renamed || !indexCurrent) indexNames();
}

}  // namespace

int fetch_kstat_disk_info() {
  QZR_TRACE_AS(site(), kWalk, 2, "Entry -- fixed to report all types of disks (SCSCI, IDE, FD...)");
  if (inited == 0) {
    initialize_disk_info();
    inited = 1;
  }
  kstat_ctl_t* kc = kstat_open();
  if (!kc) {
    const int openErrno = errno;
    QZR_TRACE_AS(site(), kWalk, 0,
                 "kstat_open failed (errno %d); the disk figures stay as they were", openErrno);
    QZR_TRACE_AS(site(), kWalk, 2, "Exit");
    return openErrno == ENOMEM ? kWalkNoMemory : -1;
  }
  // Out of memory halfway, the walk lets go of what it built and the table stays as it was: a
  // disk left out would shift the later ones into other slots.
  auto noMemory = [&](const std::vector<Folded>& next) {
    discard(next);
    kstat_close(kc);
    QZR_TRACE_AS(site(), kWalk, 2, "Exit");
    return kWalkNoMemory;
  };
  std::vector<Folded> next;
  try {
    next.reserve(static_cast<std::size_t>(n_disks));  // as many as the walk before, at once
  } catch (const std::bad_alloc&) {
    QZR_TRACE_AS(site(), kWalk, 0,
                 "cannot allocate the records of %d disks; the disk figures stay as they were",
                 n_disks);
    return noMemory(next);
  }
  bool full = false;
  for (kstat_t* ks = kc->kc_chain; ks; ks = ks->ks_next) {
    if (ks->ks_type != KSTAT_TYPE_IO) continue;
    QZR_TRACE_AS(site(), kWalk, 3, "Device : Name: %s Class: %s Module: %s", ks->ks_name,
                 ks->ks_class, ks->ks_module);
    if (std::strcmp(ks->ks_class, "disk") != 0) {
      QZR_TRACE_AS(site(), kWalk, 3, "skipping device : %s %s \t", ks->ks_name, ks->ks_class);
      continue;
    }
    QZR_TRACE_AS(site(), kWalk, 3, "found disk %s %s", ks->ks_module, ks->ks_name);
    // Only a disk's counters are read: the library works them out on demand.
    kstat_io_t io{};
    const bool read = kstat_read(kc, ks, &io) != -1;
    const int readErrno = errno;
    // Counters that could not be read would be folded as a drop to zero and a jump back.
    if (!read) {
      QZR_TRACE_AS(site(), kWalk, 1,
                   "kstat_read failed for %s (errno %d); it is left out of this walk", ks->ks_name,
                   readErrno);
      continue;
    }
    const auto i = static_cast<int32_t>(next.size());
    if (i == kMaxDisks) {
      full = true;
      break;
    }
    // A slot gets its record, zeroed, the first time a walk reaches it; past n_disks it is seen
    // by no one until a walk commits.
    if (!disk_io_info[i])
      disk_io_info[i] = static_cast<diskinfo*>(mem::allocateZeroed(1, sizeof(diskinfo)));
    try {
      if (!disk_io_info[i]) throw std::bad_alloc();
      next.push_back(Folded{*disk_io_info[i], false});
    } catch (const std::bad_alloc&) {
      QZR_TRACE_AS(site(), kWalk, 0,
                   "cannot allocate the record of disk %s; the disk figures stay as they were",
                   ks->ks_name);
      return noMemory(next);
    }
    // Slots go by position: a slot that held another disk at the walk before (one vanished and
    // the later ones moved down), or none, has nothing to compare against.
    diskinfo& r = next.back().record;
    char* const held = r.disk;
    const bool changedHands = i >= n_disks || !held || std::strcmp(held, ks->ks_name) != 0;
    if (copy_diskinfo(i, r, io, ks->ks_name, sampled && changedHands) != 0) {
      next.pop_back();
      return noMemory(next);
    }
    next.back().newName = r.disk != held;
  }
  commit(next);
  sampled = true;
  if (full) {
    // The first kMaxDisks disks were folded as usual; the time of this walk is theirs, so the
    // next walk measures from it.
    QZR_TRACE_AS(site(), kWalk, 0,
                 "cannot collect data for more than %d disks. stopping fetching\n\n", kMaxDisks);
  }
  struct timeval now{};
  const int rc = readClock(&now);
  if (rc == 0) {
    lastfetched = static_cast<int64_t>(now.tv_sec);
    walkTimeUnknown = false;
  } else {
    QZR_TRACE_AS(site(), kWalk, 0, "gettimeofday returned %d ( EINVAL = %d, EPERM = %d)", rc,
                 EINVAL, EPERM);
    QZR_TRACE_AS(site(), kWalk, 0, "initializing current time to 100000!");
    lastfetched = 100000;
    walkTimeUnknown = true;
  }
  kstat_close(kc);
  if (!full) QZR_TRACE_AS(site(), kWalk, 2, "Exit");
  return 0;
}

bool fetch_kstat_ifnecessary() {
  QZR_TRACE_AS(site(), kDecide, 2, "Entry");
  // The decision and the walk under one hold: a second caller waits, then finds the walk done.
  const std::lock_guard<std::mutex> hold(stateLock());
  struct timeval tv{};
  const int rc = readClock(&tv);
  const int64_t now = static_cast<int64_t>(tv.tv_sec);
  const uint64_t difference = static_cast<uint64_t>(now) - static_cast<uint64_t>(lastfetched);
  if (rc == 0 && lastfetched != 0 && difference <= 10) {
    QZR_TRACE_AS(site(), kDecide, 2, "no need to perform kstat at this time %lu \n",
              static_cast<unsigned long>(now));
    QZR_TRACE_AS(site(), kDecide, 2, "Exit");
    return true;
  }
  const int32_t earlier = interval_between_last_fetches;
  if (rc != 0) {
    // No time to measure from: walk so the counters stay fresh, but the period has no length.
    QZR_TRACE_AS(site(), kDecide, 1,
                 "gettimeofday returned %d; the time since the latest walk is unknown", rc);
    interval_between_last_fetches = 1;
  } else if (lastfetched == 0 || walkTimeUnknown) {
    interval_between_last_fetches = 1;
  } else {
    interval_between_last_fetches = static_cast<int32_t>(static_cast<uint32_t>(difference));
  }
  QZR_TRACE_AS(site(), kDecide, 2, "updating interval = %d", interval_between_last_fetches);
  const int walked = fetch_kstat_disk_info();
  if (walked != 0) interval_between_last_fetches = earlier;
  QZR_TRACE_AS(site(), kDecide, 2, "Exit");
  return walked != kWalkNoMemory;
}

namespace {

// The busy percentage: time doing I/O over the time between the two samples. A disk whose
// counters did not move at all was idle.
float busyPercentage(const diskinfo& r, const char* zeroRecord) {
  if (r.delta_wlastupdate != 0.0f) return (r.delta_rtime * 100.0f) / r.delta_wlastupdate;
  const float busy = r.delta_rtime == 0.0f ? 0.0f : 100.0f;
  QZR_TRACE_AS(site(), kMetricFunction, 3, zeroRecord, static_cast<double>(busy));
  return busy;
}

double d(float v) { return static_cast<double>(v); }

// The changes each metric is worked out from, as kAtLimit* bits (the operation counts are 32
// bits wide and wrap, so they reach no limit).
constexpr uint32_t kBytes = kAtLimitRead | kAtLimitWritten;
constexpr uint32_t kMetricNeeds[] = {
    kAtLimitRead, kAtLimitWritten, kBytes, 0, 0, 0,  // bytes, then operations, per second
    kAtLimitTime, kAtLimitTime | kBytes, kAtLimitTime | kBytes,  // busy percentages
    kBytes, kAtLimitTime};                                       // per transfer

// One metric from a copy of a disk's record and the interval of the walk that stored it.
float metricOf(const diskinfo& r, int32_t metric, int32_t interval) {
  const float seconds = static_cast<float>(interval);
  const char* const fn = kMetricFunction;
  switch (metric) {
    case READ_BYTES_SEC:
      QZR_TRACE_AS(site(), fn, 3, "READ_BYTES_SEC, %f, %d", d(r.delta_nread), interval);
      return r.delta_nread / seconds;
    case WRITE_BYTES_SEC:
      QZR_TRACE_AS(site(), fn, 3, "WRITE_BYTES_SEC, %f,  %d", d(r.delta_nwritten), interval);
      return r.delta_nwritten / seconds;
    case TOTAL_BYTES_SEC:
      QZR_TRACE_AS(site(), fn, 3, "TOTAL_BYTES_SEC, %f,  %d", d(r.delta_totBytes), interval);
      return r.delta_totBytes / seconds;
    case NUM_READS_SEC:
      QZR_TRACE_AS(site(), fn, 3, "NUM_READS_SEC, %f, %d", d(r.delta_reads), interval);
      return r.delta_reads / seconds;
    case NUM_WRITES_SEC:
      QZR_TRACE_AS(site(), fn, 3, "NUM_WRITES_SEC, %f, %d", d(r.delta_writes), interval);
      return r.delta_writes / seconds;
    case NUM_TOTAL_SEC:
      QZR_TRACE_AS(site(), fn, 3, "NUM_TOTAL_SEC, %f, %d", d(r.delta_totXfers), interval);
      return r.delta_totXfers / seconds;
    case ACTIVE: {
      QZR_TRACE_AS(site(), fn, 3, "ACTIVE (f1), %f, %f", d(r.delta_rtime), d(r.delta_wlastupdate));
      const float ret = busyPercentage(r, "ACTIVE wlastupdate is ZERO, setting ACTIVE ret = %f");
      QZR_TRACE_AS(site(), fn, 3, "ret = %f", d(ret));
      return ret;
    }
    case RACTIVE:
      QZR_TRACE_AS(site(), fn, 3, "RACTIVE (f1), %f, %f, %f, %f", d(r.delta_rtime),
                   d(r.delta_nread), d(r.delta_totBytes), d(r.delta_wlastupdate));
      if (r.delta_nread < 1.0f || r.delta_totBytes < 1.0f) {
        QZR_TRACE_AS(site(), fn, 3, "RACTIVE, delta_nread == 0 or delta_totBytes ==0, returning 0");
        return 0.0f;
      }
      return busyPercentage(r, "RACTIVE wlastupdate is ZERO, setting utilization = %f") *
             r.delta_nread / r.delta_totBytes;
    case WACTIVE:
      QZR_TRACE_AS(site(), fn, 3, "WACTIVE (f1), %f, %f, %f, %f", d(r.delta_rtime),
                   d(r.delta_nwritten), d(r.delta_totBytes), d(r.delta_wlastupdate));
      if (r.delta_nwritten < 1.0f || r.delta_totBytes < 1.0f) {
        QZR_TRACE_AS(site(), fn, 3,
                     "WACTIVE, delta_written == 0 or delta_totBytes ==0, returning 0");
        return 0.0f;
      }
      return busyPercentage(r, "WACTIVE wlastupdate is ZERO, setting utilization = %f") *
             r.delta_nwritten / r.delta_totBytes;
    case AVG_DISK_BYTES_XFER:
      QZR_TRACE_AS(site(), fn, 3, "AVG_DISK_BYTES_XFER, %f, %f", d(r.delta_totBytes),
                   d(r.delta_totXfers));
      if (r.delta_totXfers < 1.0f) {
        QZR_TRACE_AS(site(), fn, 3, "AVG_DISK_BYES_XFER, Xfers == 0, returning 0");
        return 0.0f;
      }
      return r.delta_totBytes / r.delta_totXfers;
    case AVG_DISK_SEC_XFER:
      QZR_TRACE_AS(site(), fn, 3, "AVG_DISK_SEC_XFER, %f, %f", d(r.delta_totXfers),
                   d(r.delta_rtime));
      if (r.delta_totXfers < 1.0f) {
        QZR_TRACE_AS(site(), fn, 3, "AVG_DISK_SEC_XFER, rtime == 0, returning 0");
        return 0.0f;
      }
      return r.delta_rtime / (r.delta_totXfers * 1e9f);
    default:
      return 0.0f;
  }
}

// The record of the lowest slot below n_disks named `name`, or null. The caller holds
// stateLock().
const diskinfo* findDisk(const char* name) {
  if (!name) return nullptr;
  if (indexCurrent) {
    const DiskIndex& index = diskIndex();
    const auto found = index.find(std::string_view(name));
    return found == index.end() ? nullptr : found->second;
  }
  for (int32_t i = 0; i < n_disks; ++i) {
    const diskinfo* r = disk_io_info[i];
    if (r && r->disk && std::strcmp(r->disk, name) == 0) return r;
  }
  return nullptr;
}

}  // namespace

float get_disk_data(const char* name, int32_t metric) {
  const char* shown = name ? name : "";
  QZR_TRACE_AS(site(), kMetricFunction, 3, "Entry to fetch data for %s, %d", shown, metric);
  // The interval and the disk's changes are taken together, so they come from the same walk.
  int32_t interval;
  diskinfo found{};
  bool known = false;
  {
    const std::lock_guard<std::mutex> hold(stateLock());
    interval = interval_between_last_fetches;
    if (interval > 1) {
      if (const diskinfo* r = findDisk(name)) {
        found = *r;
        found.disk = nullptr;  // the name stays with the table
        known = true;
      }
    }
  }
  QZR_TRACE_AS(site(), kMetricFunction, 3, "interval between fetches = %d ", interval);
  // 1 marks the changes of a first walk (counters since boot) or of a period of unknown length;
  // an interval that is not positive comes from a clock set back. Neither gives a rate.
  if (interval <= 1) {
    QZR_TRACE_AS(site(), kMetricFunction, 2, "Exit nothing to calculate.. 1st time metrics.. returning -1");
    return -1.0f;
  }
  float result = 0.0f;
  if (known) {
    QZR_TRACE_AS(site(), kMetricFunction, 2, " calculating metrics for %s", shown);
    if (static_cast<uint32_t>(metric) > 10) {
      QZR_TRACE_AS(site(), kMetricFunction, 0, "unable to compute metric %d", metric);
    } else if (found.atLimit & kMetricNeeds[metric]) {
      // A counter at its limit grew by an unknown amount: no figure beats a wrong one.
      QZR_TRACE_AS(site(), kMetricFunction, 1, "a counter of disk %s is at its limit; returning -1", shown);
      result = -1.0f;
    } else {
      result = metricOf(found, metric, interval);
    }
  } else {
    QZR_TRACE_AS(site(), kMetricFunction, 0, "Could not find metrics for Disk %s", shown);
  }
  QZR_TRACE_AS(site(), kMetricFunction, 2, "Exit calculated %f", static_cast<double>(result));
  return result;
}

}  // namespace qzr::disk
