// Our statistics library: handles, chains and reads over one of two sources (kstat_sources.h).
//
// A handle holds a copy of the statistics taken when it was opened; kstat_read hands out the
// counters of that copy. The diskstats source reads /proc/diskstats once per handle, so all
// counters of a handle come from one moment, which the entries' wlastupdate gives. Opening only
// checks a line's counters; the handle keeps their text, and kstat_read turns the text of the
// entry it is asked for into numbers, so devices nobody reads cost no more than their names.
#include "kstat.h"

#include <dirent.h>
#include <fcntl.h>
#include <jni.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "file_reader.h"
#include "kstat_sources.h"
#include "lasting.h"
#include "procfs.h"
#include "scan.h"
#include "tokenizer.h"

namespace {

// One entry of a chain: the public part first, so a kstat_t* of the chain leads back to it.
struct Entry {
  kstat_t ks;
  kstat_io_t io;  // the counters; for a line of diskstats only wlastupdate until read
  bool readFails;
  // For a line of diskstats: how many counters its words give, 11 or 4, from `textAt` in the
  // handle's text to the end of the line (0: the counters are those of `io`).
  unsigned char counters;
  uint32_t textAt;
};

// A plain record, its public part first, so the caller's kstat_ctl_t* leads back to it.
struct Handle {
  kstat_ctl_t kc;
  Entry* entries;  // owned, `count` of them, room for `room`
  std::size_t count;
  std::size_t room;
  std::string text;  // the counters' words of the entries that have them
};

void release(Handle* h) {
  delete[] h->entries;
  delete h;
}

// Makes `h` (a fresh handle when null) own a copy of these entries, linked in their order, and
// of `text`. A handle with room enough is filled in place.
Handle* makeHandle(Handle* h, const Entry* from, std::size_t n, std::string_view text) {
  std::unique_ptr<Handle, void (*)(Handle*)> made(h ? h : new Handle{}, release);
  if (made->room < n || !made->entries) {
    delete[] made->entries;
    made->entries = nullptr;
    made->room = 0;
    made->entries = new Entry[n ? n : 1];
    made->room = n ? n : 1;
  }
  made->text.assign(text);
  made->count = n;
  Entry* entries = made->entries;
  for (std::size_t i = 0; i < n; ++i) {
    entries[i] = from[i];
    entries[i].ks.ks_next = i + 1 < n ? &entries[i + 1].ks : nullptr;
  }
  made->kc.kc_chain = n ? &entries[0].ks : nullptr;
  return made.release();
}

void copyName(char (&to)[KSTAT_STRLEN], std::string_view from) {
  std::size_t n = std::min(from.size(), sizeof to - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

Entry makeEntry(unsigned char type, std::string_view module, std::string_view name,
                std::string_view cls, const kstat_io_t& io, bool readFails) {
  Entry e{};
  e.ks.ks_type = type;
  copyName(e.ks.ks_module, module);
  copyName(e.ks.ks_name, name);
  copyName(e.ks.ks_class, cls);
  e.io = io;
  e.readFails = readFails;
  e.counters = 0;
  return e;
}

// ---- The diskstats source -------------------------------------------------------------------

// What one line of /proc/diskstats says.
struct Line {
  unsigned long long major, minor;
  std::string_view name;
  const char* counters;  // where the first counter starts
  unsigned char count;   // how many counters the line gives: 11 or 4
};

// What the source knows of a device: its class, and its driver.
struct Known {
  unsigned long long major, minor;
  std::string name;
  const char* cls;
  std::string module;
};

// The kernel separates the fields of these files with blanks and tabs; a carriage return counts
// as one too. Any other byte belongs to a word, so a name is kept exactly as the file has it.
constexpr qzr::text::Separators kBlanks{" \t\r"};

// A word that is a number: decimal digits only, as the kernel prints its counters, and nothing
// after them. One beyond 2^64 - 1 saturates there. A sign makes the word no number: the scanner
// would take "-1" as 2^64 - 1, and no kernel writes one.
bool number(std::string_view w, unsigned long long& v) {
  if (w.empty() || !qzr::scan::isDigit(w.front())) return false;
  return qzr::scan::unsignedNumber(w, v) && w.empty();
}

// A count of sectors in bytes: the largest value where the product would not fit, which the disk
// library takes for a counter at its limit.
uint64_t sectorBytes(unsigned long long sectors) {
  unsigned long long bytes;
  if (__builtin_mul_overflow(sectors, 512ull, &bytes)) return UINT64_MAX;
  return bytes;
}

// Milliseconds in nanoseconds, at most the largest hrtime_t (likewise a counter at its limit).
hrtime_t nanoseconds(unsigned long long ms) {
  constexpr unsigned long long kMost = static_cast<unsigned long long>(INT64_MAX) / 1000000u;
  if (ms > kMost) return INT64_MAX;
  return static_cast<hrtime_t>(ms * 1000000u);
}

// A word the kernel writes for a counter: decimal digits and nothing else (what number()
// takes, without working out its value).
bool digits(std::string_view w) {
  if (w.empty()) return false;
  for (char c : w) {
    if (!qzr::scan::isDigit(c)) return false;
  }
  return true;
}

// One line: major, minor, name and either the full layout (eleven counters or more: reads,
// reads merged, sectors read, ms reading, writes, writes merged, sectors written, ms writing,
// in flight, ms doing I/O, ...) or the short one of old kernels' partitions (reads, sectors
// read, writes, sectors written). Anything else, or a name too long for an entry, is no device.
// The counters are only checked here; readCounters gives their values.
bool splitLine(std::string_view text, Line& line) {
  std::string_view w[14];
  std::size_t n = qzr::text::splitWords(text, kBlanks, w, 14);
  if (n < 7 || w[2].size() >= KSTAT_STRLEN) return false;
  std::size_t counters = n - 3 >= 11 ? 11 : n - 3;
  if (counters != 11 && counters != 4) return false;
  if (!number(w[0], line.major) || !number(w[1], line.minor)) return false;
  for (std::size_t i = 0; i < counters; ++i) {
    if (!digits(w[3 + i])) return false;
  }
  line.name = w[2];
  line.counters = w[3].data();
  line.count = static_cast<unsigned char>(counters);
  return true;
}

// The values of a line's counters, the first `count` words of `text` (those splitLine checked),
// into `io` (wlastupdate is left as it is). False when they are no counters after all.
bool readCounters(std::string_view text, std::size_t count, kstat_io_t& io) {
  std::string_view w[11];
  if (qzr::text::splitWords(text, kBlanks, w, count) != count) return false;
  unsigned long long v[11] = {};
  for (std::size_t i = 0; i < count; ++i) {
    if (!number(w[i], v[i])) return false;
  }
  if (count == 11) {
    io.reads = static_cast<uint32_t>(v[0]);  // the kernel's counter may be wider
    io.nread = sectorBytes(v[2]);             // 512-byte sectors, whatever the device's
    io.writes = static_cast<uint32_t>(v[4]);
    io.nwritten = sectorBytes(v[6]);
    io.rtime = nanoseconds(v[9]);
  } else if (count == 4) {
    io.reads = static_cast<uint32_t>(v[0]);
    io.nread = sectorBytes(v[1]);
    io.writes = static_cast<uint32_t>(v[2]);
    io.nwritten = sectorBytes(v[3]);
    io.rtime = 0;
  } else {
    return false;
  }
  return true;
}

// A whole device: an entry of /sys/block, and whether a device backs it.
struct Whole {
  std::string name;
  bool backed;
  bool operator<(const Whole& o) const { return name < o.name; }
};

// The whole devices under /sys/block, by name. A name with '/' in /proc/diskstats shows there
// with '!'. The kernel links NAME/device to what backs a disk (the SCSI, NVMe, virtio or MMC
// device); loop, RAM, zram, device-mapper, md and other virtual devices have no such link.
std::vector<Whole> wholeDevices() {
  std::vector<Whole> found;
  if (DIR* d = qzr::procfs::opendir("/sys/block")) {
    // Closed however the scan ends, out of memory too.
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(d, ::closedir);
    const int fd = ::dirfd(d);
    std::string device;
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      device.assign(e->d_name).append("/device");
      // The link itself is looked at, not what it leads to. The entry NAME is a link too (into
      // /sys/devices), which is followed, so its d_type says nothing of it.
      struct stat st;
      bool backed = ::fstatat(fd, device.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      found.push_back(Whole{e->d_name, backed});
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The class of a device of /proc/diskstats: "disk" for a whole device a device backs,
// "virtual" for another whole device, "partition" for a name with no entry under /sys/block.
const char* deviceClass(const std::vector<Whole>& whole, std::string_view name) {
  std::string sysName(name);
  std::replace(sysName.begin(), sysName.end(), '/', '!');
  auto at = std::lower_bound(whole.begin(), whole.end(), sysName,
                             [](const Whole& w, const std::string& n) { return w.name < n; });
  if (at == whole.end() || at->name != sysName) return "partition";
  return at->backed ? "disk" : "virtual";
}

// The block drivers of /proc/devices, by major number; none when the file cannot be read. Out of
// memory it throws std::bad_alloc, as the rest of the handle's making does: drivers missing for
// that reason would name every module "unknown".
std::vector<std::pair<unsigned long long, std::string>> blockDrivers() {
  std::vector<std::pair<unsigned long long, std::string>> drivers;
  // Read only when the devices change, so its buffer need not outlive the call.
  qzr::WholeFile text(4096);
  const qzr::ReadResult read = text.read("/proc/devices");
  if (read == qzr::ReadResult::noMemory) throw std::bad_alloc();
  if (read != qzr::ReadResult::ok) return drivers;
  std::string_view rest = text.text();
  bool block = false;
  for (std::string_view line; qzr::text::nextLine(rest, line);) {
    if (line.starts_with("Block devices:")) {
      block = true;
      continue;
    }
    if (line.ends_with(':')) block = false;
    std::string_view w[2];
    unsigned long long major;
    if (block && qzr::text::splitWords(line, kBlanks, w, 2) == 2 && number(w[0], major)) {
      drivers.emplace_back(major, w[1]);
    }
  }
  return drivers;
}

std::mutex lock;  // guards everything below
bool entriesChosen = false;  // the set chain, not /proc/diskstats
bool openFails = false;
std::atomic<int> handlesOpen{0};

// What the sources keep between handles. Built in static storage on first use and never
// destroyed: a namespace-scope object with a destructor would make the library run code at load
// to register it.
struct Kept {
  std::vector<Entry> setEntries;
  std::vector<Known> known;  // the devices of the latest diskstats handle, in file order
  std::string knownFrom;     // the /sys/block (resolved through the seam) `known` was classified by
  std::vector<Entry> named;   // an entry for each of `known`: its names, no counters yet
  // Kept between handles so a walk of the usual size allocates nothing: the handle closed last
  // is filled again by the next open.
  qzr::WholeFile diskstats;
  std::vector<Line> lines;
  std::vector<Entry> chain;  // the entries of the handle being made
  Handle* spare = nullptr;
};

Kept& kept() { return qzr::lasting<Kept>(); }

// Classifies the lines: from what is known when the devices are those of the handle before and
// the seam still leads to the same tree (the common case, which then needs no look at
// /sys/block), else afresh.
void classify(const std::vector<Line>& lines) {
  std::vector<Known>& known = kept().known;
  std::string& knownFrom = kept().knownFrom;
  char buf[PATH_MAX + 32];
  const char* sysBlock = qzr::procfs::resolve("/sys/block", buf, sizeof buf);
  const std::string_view from = sysBlock ? sysBlock : "";
  bool same = from == knownFrom && lines.size() == known.size();
  for (std::size_t i = 0; same && i < lines.size(); ++i) {
    same = lines[i].major == known[i].major && lines[i].minor == known[i].minor &&
           lines[i].name == known[i].name;
  }
  if (same) return;
  std::vector<Whole> whole = wholeDevices();
  auto drivers = blockDrivers();
  std::vector<Known> fresh;
  std::vector<Entry> named;
  fresh.reserve(lines.size());
  named.reserve(lines.size());
  for (const Line& l : lines) {
    Known k{l.major, l.minor, std::string(l.name), deviceClass(whole, l.name), "unknown"};
    for (const auto& [major, driver] : drivers) {
      if (major == l.major) {
        k.module = driver;
        break;
      }
    }
    named.push_back(makeEntry(KSTAT_TYPE_IO, k.module, l.name, k.cls, kstat_io_t{}, false));
    fresh.push_back(std::move(k));
  }
  knownFrom.assign(from);
  known = std::move(fresh);
  kept().named = std::move(named);
}

// Reads /proc/diskstats into `chain`. False (errno set) when the file cannot be opened or read
// to its end: counters of only some devices would look like vanished disks.
bool openDiskstats() {
  Kept& k = kept();
  qzr::WholeFile& diskstats = k.diskstats;
  std::vector<Line>& lines = k.lines;
  std::vector<Entry>& chain = k.chain;
  const qzr::ReadResult read = diskstats.read("/proc/diskstats");
  if (read == qzr::ReadResult::noMemory) throw std::bad_alloc();
  if (read != qzr::ReadResult::ok) return false;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const hrtime_t taken = static_cast<hrtime_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  lines.clear();
  const std::string_view all = diskstats.text();
  // An entry finds its counters by a 32-bit offset; no kernel writes a file of 4 GiB here.
  if (all.size() > UINT32_MAX) {
    errno = EFBIG;
    return false;
  }
  std::string_view rest = all;
  for (std::string_view text; qzr::text::nextLine(rest, text);) {
    Line line;
    if (splitLine(text, line)) lines.push_back(line);
  }
  classify(lines);
  chain.assign(k.named.begin(), k.named.end());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Entry& e = chain[i];
    e.io.wlastupdate = taken;
    e.counters = lines[i].count;
    e.textAt = static_cast<uint32_t>(lines[i].counters - all.data());
  }
  return true;
}

// kstat_read of an entry of diskstats: its counters worked out from the handle's text. Kept out
// of kstat_read, whose entries of a set chain need none of its room for words and numbers.
__attribute__((noinline)) int readLine(const Handle& h, const Entry& e, void* data) {
  kstat_io_t io = e.io;
  const std::string_view text(h.text);
  std::string_view line = e.textAt <= text.size() ? text.substr(e.textAt) : std::string_view();
  line = line.substr(0, line.find('\n'));
  if (!readCounters(line, e.counters, io)) {
    errno = EIO;
    return -1;
  }
  std::memcpy(data, &io, sizeof io);
  return 0;
}

}  // namespace

extern "C" JNIEXPORT kstat_ctl_t* kstat_open(void) {
  try {
    std::lock_guard<std::mutex> guard(lock);
    if (openFails) {
      errno = EAGAIN;
      return nullptr;
    }
    if (!entriesChosen && !openDiskstats()) {
      if (errno == 0) errno = EIO;
      return nullptr;
    }
    const std::vector<Entry>& from = entriesChosen ? kept().setEntries : kept().chain;
    const std::string_view text = entriesChosen ? std::string_view() : kept().diskstats.text();
    Handle* spare = std::exchange(kept().spare, nullptr);
    Handle* h = makeHandle(spare, from.data(), from.size(), text);
    ++handlesOpen;
    return &h->kc;
  } catch (...) {
    errno = ENOMEM;
    return nullptr;
  }
}

extern "C" JNIEXPORT int kstat_read(kstat_ctl_t* kc, kstat_t* ksp, void* data) {
  if (!kc || !ksp || !data) {
    errno = EINVAL;
    return -1;
  }
  Handle* h = reinterpret_cast<Handle*>(kc);
  // Only an entry of this handle's chain is read.
  std::less<const kstat_t*> before;
  if (h->count == 0 || before(ksp, &h->entries[0].ks) ||
      before(&h->entries[h->count - 1].ks, ksp)) {
    errno = EINVAL;
    return -1;
  }
  // The entry is found by its place in the array, not by casting ksp: an Entry is aligned more
  // strictly than a kstat_t, and a pointer into the middle of an entry is no statistic at all.
  std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(ksp) -
                          reinterpret_cast<std::uintptr_t>(&h->entries[0].ks);
  if (offset % sizeof(Entry) != 0) {
    errno = EINVAL;
    return -1;
  }
  const Entry* e = &h->entries[offset / sizeof(Entry)];
  if (e->ks.ks_type != KSTAT_TYPE_IO) {
    errno = EINVAL;
    return -1;
  }
  if (e->readFails) {
    errno = EIO;
    return -1;
  }
  if (e->counters == 0) {
    std::memcpy(data, &e->io, sizeof e->io);
    return 0;
  }
  return readLine(*h, *e, data);
}

extern "C" JNIEXPORT int kstat_close(kstat_ctl_t* kc) {
  if (!kc) {
    errno = EINVAL;
    return -1;
  }
  Handle* h = reinterpret_cast<Handle*>(kc);
  {
    std::lock_guard<std::mutex> guard(lock);
    // Kept for the next open unless one is kept already.
    if (!kept().spare) {
      kept().spare = h;
      h = nullptr;
    }
  }
  if (h) release(h);
  --handlesOpen;
  return 0;
}

namespace qzr::kstat {

bool useEntries(const SetEntry* entries, std::size_t n) {
  try {
    std::vector<Entry> copy;
    copy.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const SetEntry& e = entries[i];
      copy.push_back(makeEntry(e.type, e.module ? e.module : "", e.name ? e.name : "",
                               e.cls ? e.cls : "", e.io, e.readFails));
    }
    std::lock_guard<std::mutex> guard(lock);
    kept().setEntries = std::move(copy);
    entriesChosen = true;
    return true;
  } catch (...) {
    return false;
  }
}

void useDiskstats() {
  std::lock_guard<std::mutex> guard(lock);
  entriesChosen = false;
  kept().setEntries.clear();
}

void failOpen(bool fail) {
  std::lock_guard<std::mutex> guard(lock);
  openFails = fail;
}

int openHandles() { return handlesOpen.load(); }

}  // namespace qzr::kstat
