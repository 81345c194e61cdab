// Disk sampling and metrics: walks the kernel statistics chain, keeps per disk slot the latest
// cumulative I/O counters and their changes since the walk before, and answers one metric of one
// disk from those changes. The process-wide state sits under one lock (libQZRPhysicalDisk.h), so
// host threads may call in any mix.
#include "QZRPhysicalDisk.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "alloc.h"
#include "libQZRPhysicalDisk.h"

namespace qzr::disk {

namespace {
char modelNameText[] = "QZRPhysicalDisk";
char fileNameText[] = "Providers/PhysicalDisk/Solaris/QZRPhysicalDisk";
}  // namespace

std::mutex stateLock;
int32_t n_disks = 0;
int64_t lastfetched = 0;
int32_t interval_between_last_fetches = 1;
int32_t inited = 0;
char* modelName = modelNameText;
char* fileName = fileNameText;
diskinfo* disk_io_info[kMaxDisks];
bool sampled = false;
bool walkTimeUnknown = false;
int32_t diskIndex[kIndexSize];
bool indexCurrent = false;

namespace {

int systemClock(struct timeval* tv) { return ::gettimeofday(tv, nullptr); }
Clock readClock = systemClock;

}  // namespace

void setClockForTesting(Clock c) {
  std::lock_guard<std::mutex> guard(stateLock);
  readClock = c ? c : systemClock;
}

void resetForTesting() {
  std::lock_guard<std::mutex> guard(stateLock);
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
  std::memset(diskIndex, 0, sizeof diskIndex);
  indexCurrent = false;
  readClock = systemClock;
}

void initialize_disk_info() {
  QZR_TRACE_AS(site(), "initialize_disk_info", 2, "Entry");
  for (diskinfo*& r : disk_io_info) r = nullptr;
  QZR_TRACE_AS(site(), "initialize_disk_info", 2, "Exit");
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

constexpr uint32_t kIndexMask = kIndexSize - 1;
static_assert((kIndexSize & kIndexMask) == 0 && kIndexSize > 2 * kMaxDisks);

// FNV-1a over the bytes of a name: quick for names of a few bytes, and spread well enough for an
// index less than half full.
uint32_t nameHash(const char* name) {
  uint32_t h = 2166136261u;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    h = (h ^ *p) * 16777619u;
  }
  return h;
}

// Fills diskIndex with the lowest slot of each name below n_disks, as the walk left them. The
// slots go in order, so a name met again finds its lower slot already there and is passed over.
void indexNames() {
  std::memset(diskIndex, 0, sizeof diskIndex);
  for (int32_t i = 0; i < n_disks; ++i) {
    const diskinfo* r = disk_io_info[i];
    if (!r || !r->disk) continue;
    uint32_t at = nameHash(r->disk) & kIndexMask;
    for (; diskIndex[at] != 0; at = (at + 1) & kIndexMask) {
      if (std::strcmp(disk_io_info[diskIndex[at] - 1]->disk, r->disk) == 0) break;
    }
    if (diskIndex[at] == 0) diskIndex[at] = i + 1;
  }
  indexCurrent = true;
}

}  // namespace

int copy_diskinfo(int32_t slot, kstat_io_t s, const char* name, bool newBaseline,
                  char** replaced) {
  QZR_TRACE_AS(site(), "copy_diskinfo", 2, "Entry-- copying info for %s (with ull math)", name);
  diskinfo* r = disk_io_info[slot];
  if (replaced) *replaced = nullptr;
  // The slot's own copy stands while the name is the same; a new name gets a fresh copy.
  const bool sameName = r->disk && std::strcmp(r->disk, name) == 0;
  char* nameCopy = sameName ? r->disk : mem::duplicate(name);
  if (!nameCopy) {
    QZR_TRACE_AS(site(), "copy_diskinfo", 0, "cannot copy the name of disk %s; the disk figures stay as they were",
              name);
    QZR_TRACE_AS(site(), "copy_diskinfo", 2, "Exit");
    return -1;
  }
  if (newBaseline) {
    QZR_TRACE_AS(site(), "copy_diskinfo", 3, "new baseline for %s in slot %d", name, slot);
    r->delta_rtime = r->delta_wlastupdate = r->delta_nread = r->delta_nwritten = 0.0f;
    r->delta_reads = r->delta_writes = 0.0f;
    r->atLimit = 0;
  } else {
    r->atLimit = atLimit(s, *r);
    r->delta_rtime = change64(static_cast<uint64_t>(s.rtime), r->rtime);
    r->delta_wlastupdate = change64(static_cast<uint64_t>(s.wlastupdate), r->wlastupdate);
    r->delta_nread = change64(s.nread, r->nread);
    r->delta_nwritten = change64(s.nwritten, r->nwritten);
    r->delta_reads = change32(s.reads, r->reads);
    r->delta_writes = change32(s.writes, r->writes);
  }
  r->delta_totBytes = r->delta_nread + r->delta_nwritten;
  r->delta_totXfers = r->delta_reads + r->delta_writes;
  r->nread = s.nread;
  r->nwritten = s.nwritten;
  r->reads = s.reads;
  r->writes = s.writes;
  r->rtime = static_cast<uint64_t>(s.rtime);
  r->wlastupdate = static_cast<uint64_t>(s.wlastupdate);
  if (!sameName) {
    if (replaced) *replaced = r->disk;
    else std::free(r->disk);
    r->disk = nameCopy;
    indexCurrent = false;
  }
  // One line, so the message can be found whole.
  // clang-format off
  QZR_TRACE_AS(site(), "copy_diskinfo", 3, "3:metrics: disk = %s, nread = %llu, nwritten = %llu reads = %llu, writes = %llu, delta_reads = %f, delta_writes = %f, delta_nread = %f, delta_nwritten = %f,  delta_rtime = %f , delta_wlastupdate = %f, wlastupdate = %llu, rtime = %llu",
            // clang-format on
            r->disk, static_cast<unsigned long long>(r->nread),
            static_cast<unsigned long long>(r->nwritten), static_cast<unsigned long long>(r->reads),
            static_cast<unsigned long long>(r->writes), static_cast<double>(r->delta_reads),
            static_cast<double>(r->delta_writes), static_cast<double>(r->delta_nread),
            static_cast<double>(r->delta_nwritten), static_cast<double>(r->delta_rtime),
            static_cast<double>(r->delta_wlastupdate),
            static_cast<unsigned long long>(r->wlastupdate),
            static_cast<unsigned long long>(r->rtime));
  QZR_TRACE_AS(site(), "copy_diskinfo", 2, "Exit");
  return 0;
}

namespace {

// What a walk changed, so that one that runs out of memory halfway leaves the table as it was:
// each slot's record as it stood before the walk folded into it. Static, as a walk that needs
// it is the one that cannot allocate; used under stateLock only.
diskinfo before[kMaxDisks];

// Puts back the records of slots 0 to folded - 1 (each name copied by this walk released), and
// the count and index state of the walk before.
void undoWalk(int32_t folded, int32_t previous, bool wasIndexed) {
  for (int32_t j = 0; j < folded; ++j) {
    diskinfo* r = disk_io_info[j];
    if (r->disk != before[j].disk) std::free(r->disk);
    *r = before[j];
  }
  n_disks = previous;
  indexCurrent = wasIndexed;
}

// Releases the names that the walk's folds replaced; the walk went through.
void keepWalk(int32_t folded) {
  for (int32_t j = 0; j < folded; ++j) {
    if (disk_io_info[j]->disk != before[j].disk) std::free(before[j].disk);
  }
}

}  // namespace

int fetch_kstat_disk_info() {
  QZR_TRACE_AS(site(), "fetch_kstat_disk_info", 2, "Entry -- fixed to report all types of disks (SCSCI, IDE, FD...)");
  if (inited == 0) {
    initialize_disk_info();
    inited = 1;
  }
  int32_t i = 0;
  kstat_ctl_t* kc = kstat_open();
  if (!kc) {
    const int openErrno = errno;
    QZR_TRACE_AS(site(), "fetch_kstat_disk_info", 0, "kstat_open failed (errno %d); the disk figures stay as they were",
              openErrno);
    QZR_TRACE_AS(site(), "fetch_kstat_disk_info", 2, "Exit");
    return openErrno == ENOMEM ? kWalkNoMemory : -1;
  }
  const int32_t previous = n_disks;  // the slots the walk before filled
  const bool wasIndexed = indexCurrent;
  bool full = false;
  for (kstat_t* ks = kc->kc_chain; ks; ks = ks->ks_next) {
    if (ks->ks_type != KSTAT_TYPE_IO) continue;
    kstat_io_t io{};
    const bool read = kstat_read(kc, ks, &io) != -1;
    const int readErrno = errno;
    QZR_TRACE_AS(site(), "fetch_kstat_disk_info", 3, "Device : Name: %s Class: %s Module: %s", ks->ks_name, ks->ks_class,
              ks->ks_module);
    if (std::strcmp(ks->ks_class, "disk") != 0) {
      QZR_TRACE_AS(site(), "fetch_kstat_disk_info", 3, "skipping device : %s %s \t", ks->ks_name, ks->ks_class);
      continue;
    }
    QZR_TRACE_AS(site(), "fetch_kstat_disk_info", 3, "found disk %s %s", ks->ks_module, ks->ks_name);
    // Counters that could not be read would be folded as a drop to zero and a jump back.
    if (!read) {
      QZR_TRACE_AS(site(), "fetch_kstat_disk_info", 1, "kstat_read failed for %s (errno %d); it is left out of this walk",
                ks->ks_name, readErrno);
      continue;
    }
    if (i == n_disks) {
      if (i == kMaxDisks) {
        full = true;
        break;
      }
      if (!disk_io_info[i]) {
        disk_io_info[i] = static_cast<diskinfo*>(mem::allocateZeroed(1, sizeof(diskinfo)));
        if (!disk_io_info[i]) {
          QZR_TRACE_AS(site(), "fetch_kstat_disk_info", 0,
                    "cannot allocate the record of disk %s; the disk figures stay as they were",
                    ks->ks_name);
          undoWalk(i, previous, wasIndexed);
          kstat_close(kc);
          QZR_TRACE_AS(site(), "fetch_kstat_disk_info", 2, "Exit");
          return kWalkNoMemory;
        }
      }
      n_disks = i + 1;
    }
    // Slots go by position: a slot that held another disk at the walk before (one vanished and
    // the later ones moved down), or none, has nothing to compare against.
    const diskinfo* r = disk_io_info[i];
    const bool changedHands = i >= previous || !r->disk || std::strcmp(r->disk, ks->ks_name) != 0;
    before[i] = *r;
    char* replaced;
    if (copy_diskinfo(i, io, ks->ks_name, sampled && changedHands, &replaced) != 0) {
      // Out of memory: a disk left out would shift the later ones into other slots.
      undoWalk(i, previous, wasIndexed);
      kstat_close(kc);
      QZR_TRACE_AS(site(), "fetch_kstat_disk_info", 2, "Exit");
      return kWalkNoMemory;
    }
    ++i;
  }
  keepWalk(i);
  n_disks = i;
  sampled = true;
  if (n_disks != previous) indexCurrent = false;
  if (!indexCurrent) indexNames();
  if (full) {
    // The first kMaxDisks disks were folded as usual; the time of this walk is theirs, so the
    // next walk measures from it.
    QZR_TRACE_AS(site(), "fetch_kstat_disk_info", 0, "cannot collect data for more than %d disks. stopping fetching\n\n",
              kMaxDisks);
  }
  struct timeval now{};
  const int rc = readClock(&now);
  if (rc == 0) {
    lastfetched = static_cast<int64_t>(now.tv_sec);
    walkTimeUnknown = false;
  } else {
    QZR_TRACE_AS(site(), "fetch_kstat_disk_info", 0, "gettimeofday returned %d ( EINVAL = %d, EPERM = %d)", rc, EINVAL, EPERM);
    QZR_TRACE_AS(site(), "fetch_kstat_disk_info", 0, "initializing current time to 100000!");
    lastfetched = 100000;
    walkTimeUnknown = true;
  }
  kstat_close(kc);
  if (!full) QZR_TRACE_AS(site(), "fetch_kstat_disk_info", 2, "Exit");
  return 0;
}

bool fetch_kstat_ifnecessary() {
  QZR_TRACE_AS(site(), "fetch_kstat_ifnecessary", 2, "Entry");
  // The decision and the walk under one hold: a second caller waits, then finds the walk done.
  std::lock_guard<std::mutex> guard(stateLock);
  struct timeval tv{};
  const int rc = readClock(&tv);
  const int64_t now = static_cast<int64_t>(tv.tv_sec);
  const uint64_t difference = static_cast<uint64_t>(now) - static_cast<uint64_t>(lastfetched);
  if (rc == 0 && lastfetched != 0 && difference <= 10) {
    QZR_TRACE_AS(site(), "fetch_kstat_ifnecessary", 2, "no need to perform kstat at this time %lu \n",
              static_cast<unsigned long>(now));
    QZR_TRACE_AS(site(), "fetch_kstat_ifnecessary", 2, "Exit");
    return true;
  }
  const int32_t earlier = interval_between_last_fetches;
  if (rc != 0) {
    // No time to measure from: walk so the counters stay fresh, but the period has no length.
    QZR_TRACE_AS(site(), "fetch_kstat_ifnecessary", 1, "gettimeofday returned %d; the time since the latest walk is unknown", rc);
    interval_between_last_fetches = 1;
  } else if (lastfetched == 0 || walkTimeUnknown) {
    interval_between_last_fetches = 1;
  } else {
    interval_between_last_fetches = static_cast<int32_t>(static_cast<uint32_t>(difference));
  }
  QZR_TRACE_AS(site(), "fetch_kstat_ifnecessary", 2, "updating interval = %d", interval_between_last_fetches);
  const int walked = fetch_kstat_disk_info();
  if (walked != 0) interval_between_last_fetches = earlier;
  QZR_TRACE_AS(site(), "fetch_kstat_ifnecessary", 2, "Exit");
  return walked != kWalkNoMemory;
}

namespace {

constexpr const char* kMetricFunction = "get_disk_data";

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

// The record of the lowest slot below n_disks named `name`, or null. The caller holds stateLock.
const diskinfo* findDisk(const char* name) {
  if (!name) return nullptr;
  if (indexCurrent) {
    for (uint32_t at = nameHash(name) & kIndexMask; diskIndex[at] != 0;
         at = (at + 1) & kIndexMask) {
      const diskinfo* r = disk_io_info[diskIndex[at] - 1];
      if (std::strcmp(r->disk, name) == 0) return r;
    }
    return nullptr;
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
  QZR_TRACE_AS(site(), "get_disk_data", 3, "Entry to fetch data for %s, %d", shown, metric);
  // The interval and the disk's changes are taken together, so they come from the same walk.
  int32_t interval;
  diskinfo found{};
  bool known = false;
  {
    std::lock_guard<std::mutex> guard(stateLock);
    interval = interval_between_last_fetches;
    if (interval > 1) {
      if (const diskinfo* r = findDisk(name)) {
        found = *r;
        found.disk = nullptr;  // the name stays with the table
        known = true;
      }
    }
  }
  QZR_TRACE_AS(site(), "get_disk_data", 3, "interval between fetches = %d ", interval);
  // 1 marks the changes of a first walk (counters since boot) or of a period of unknown length;
  // an interval that is not positive comes from a clock set back. Neither gives a rate.
  if (interval <= 1) {
    QZR_TRACE_AS(site(), "get_disk_data", 2, "Exit nothing to calculate.. 1st time metrics.. returning -1");
    return -1.0f;
  }
  float result = 0.0f;
  if (known) {
    QZR_TRACE_AS(site(), "get_disk_data", 2, " calculating metrics for %s", shown);
    if (static_cast<uint32_t>(metric) > 10) {
      QZR_TRACE_AS(site(), "get_disk_data", 0, "unable to compute metric %d", metric);
    } else if (found.atLimit & kMetricNeeds[metric]) {
      // A counter at its limit grew by an unknown amount: no figure beats a wrong one.
      QZR_TRACE_AS(site(), "get_disk_data", 1, "a counter of disk %s is at its limit; returning -1", shown);
      result = -1.0f;
    } else {
      result = metricOf(found, metric, interval);
    }
  } else {
    QZR_TRACE_AS(site(), "get_disk_data", 0, "Could not find metrics for Disk %s", shown);
  }
  QZR_TRACE_AS(site(), "get_disk_data", 2, "Exit calculated %f", static_cast<double>(result));
  return result;
}

}  // namespace qzr::disk
