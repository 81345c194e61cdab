// One walk of the disk statistics (open a handle over /proc/diskstats, read every entry, fold each
// disk into its slot, close) against its floor: one read of /proc/diskstats into a buffer. Then,
// at the limit of 1000 disks (a chain set through the statistics library's test source), one
// walk, one walk that finds every disk under a new name (the chain set afresh each time, so that
// is timed too), and the getters' lookup by name: the first disk of the table beside the last.
// Prints the medians of many timed batches, the walk per disk, and the ratios, from one run. The
// walks are timed as the refresh makes them, under the library's lock.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "QZRPhysicalDisk.h"
#include "kstat_sources.h"
#include "libQZRPhysicalDisk.h"

namespace {

using Clock = std::chrono::steady_clock;

char buffer[1 << 20];

void walk() {
  const std::lock_guard<std::mutex> hold(qzr::disk::stateLock());
  qzr::disk::fetch_kstat_disk_info();
}

void readDiskstats() {
  int fd = ::open("/proc/diskstats", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
}

// Median nanoseconds of one call, over `batches` batches of `per` calls.
template <class F>
double medianNs(F f, int batches, int per) {
  std::vector<double> v;
  for (int b = 0; b < batches; ++b) {
    auto t0 = Clock::now();
    for (int i = 0; i < per; ++i) f();
    auto t1 = Clock::now();
    v.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / per);
  }
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median over `rounds` interleaved rounds of each of `fs`, in nanoseconds per call.
template <class... F>
std::vector<double> interleavedNs(int rounds, int batches, int per, F... fs) {
  std::vector<std::vector<double>> runs(sizeof...(fs));
  for (int round = 0; round < rounds; ++round) {
    std::size_t k = 0;
    ((runs[k++].push_back(medianNs(fs, batches, per))), ...);
  }
  std::vector<double> medians;
  for (auto& r : runs) {
    std::sort(r.begin(), r.end());
    medians.push_back(r[r.size() / 2]);
  }
  return medians;
}

long fakeSeconds = 1000;
int fakeClock(struct timeval* tv) {
  tv->tv_sec = fakeSeconds;
  tv->tv_usec = 0;
  return 0;
}

// A chain of 1000 disks named <prefix>0 ... <prefix>999.
struct Chain {
  std::vector<std::string> names;
  std::vector<qzr::kstat::SetEntry> entries;
  explicit Chain(const char* prefix) {
    for (int i = 0; i < qzr::disk::kMaxDisks; ++i) names.push_back(prefix + std::to_string(i));
    for (int i = 0; i < qzr::disk::kMaxDisks; ++i) {
      entries.push_back(qzr::kstat::SetEntry{
          KSTAT_TYPE_IO, "sd", names[i].c_str(), "disk",
          kstat_io_t{1000u + i, 2000u + i, 10, 20, 5000, 10000}, false});
    }
  }
  bool use() const { return qzr::kstat::useEntries(entries.data(), entries.size()); }
};

// 1000 disks d0 ... d999 from the test source, walked twice 11 seconds apart so the getters
// answer from a usable period; then the walks and the lookup of the first and last disk.
void atTheLimit() {
  using namespace qzr::disk;
  const Chain d("d"), e("e");
  if (!d.use()) return;
  const std::vector<std::string>& names = d.names;
  resetForTesting();
  setClockForTesting(fakeClock);
  fakeSeconds = 1000;
  fetch_kstat_ifnecessary();
  fakeSeconds = 1011;
  fetch_kstat_ifnecessary();
  const char* first = names.front().c_str();
  const char* last = names.back().c_str();
  volatile float sink = 0;
  const auto t = interleavedNs(
      5, 41, 200, [&] { sink = sink + get_disk_data(first, READ_BYTES_SEC); },
      [&] { sink = sink + get_disk_data(last, READ_BYTES_SEC); });
  const double one = interleavedNs(5, 11, 5, walk)[0];
  bool even = false;
  const double renamed = interleavedNs(5, 11, 5, [&] {
    even = !even;
    (even ? e : d).use();
    walk();
  })[0];
  std::printf("\n%d disks from the test source\n", n_disks);
  std::printf("%-40s %8.2f us %9.2f us\n", "one walk", one / 1000, one / 1000 / n_disks);
  std::printf("%-40s %8.2f us %9.2f us\n", "one walk, every name new", renamed / 1000,
              renamed / 1000 / n_disks);
  std::printf("%-40s %8.1f ns\n", "getter on the first disk", t[0]);
  std::printf("%-40s %8.1f ns\n", "getter on the last disk", t[1]);
  std::printf("%-40s %8.2f x\n", "last / first", t[1] / t[0]);
  qzr::kstat::useDiskstats();
  resetForTesting();
}

}  // namespace

int main() {
  using namespace qzr::disk;
  walk();  // the first walk allocates the records and learns the devices
  const int disks = n_disks;
  int lines = 0;
  {
    readDiskstats();
    for (const char* p = buffer; *p; ++p) lines += *p == '\n';
  }
  const int batches = 41, per = 200;
  // Interleaved, so both see the same load of a shared machine.
  const auto t = interleavedNs(5, batches, per, readDiskstats, walk);
  const double floor = t[0], one = t[1];
  std::printf("%d lines in /proc/diskstats, %d disks\n", lines, disks);
  std::printf("%-40s %10s %12s\n", "", "median", "per disk");
  std::printf("%-40s %8.2f us %9.2f us\n", "floor: one read of /proc/diskstats", floor / 1000,
              disks ? floor / 1000 / disks : 0.0);
  std::printf("%-40s %8.2f us %9.2f us\n", "one walk", one / 1000,
              disks ? one / 1000 / disks : 0.0);
  std::printf("%-40s %8.2f x   (goal: at most 1.30)\n", "walk / floor", one / floor);
  atTheLimit();
  return 0;
}
