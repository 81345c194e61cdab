// One walk of the disk statistics (open a handle over /proc/diskstats, read every entry, fold each
// disk into its slot, close) against its floor: one read of /proc/diskstats into a buffer.
// Prints the medians of many timed batches, the walk per disk, and the ratio, from one run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "QZRPhysicalDisk.h"
#include "libQZRPhysicalDisk.h"

namespace {

using Clock = std::chrono::steady_clock;

char buffer[1 << 20];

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

}  // namespace

int main() {
  using namespace qzr::disk;
  fetch_kstat_disk_info();  // the first walk allocates the records and learns the devices
  const int disks = n_disks;
  int lines = 0;
  {
    readDiskstats();
    for (const char* p = buffer; *p; ++p) lines += *p == '\n';
  }
  const int batches = 41, per = 200;
  // Interleaved, so both see the same load of a shared machine.
  std::vector<double> floors, walks;
  for (int round = 0; round < 5; ++round) {
    floors.push_back(medianNs(readDiskstats, batches, per));
    walks.push_back(medianNs([] { fetch_kstat_disk_info(); }, batches, per));
  }
  std::sort(floors.begin(), floors.end());
  std::sort(walks.begin(), walks.end());
  const double floor = floors[floors.size() / 2], walk = walks[walks.size() / 2];
  std::printf("%d lines in /proc/diskstats, %d disks\n", lines, disks);
  std::printf("%-40s %10s %12s\n", "", "median", "per disk");
  std::printf("%-40s %8.2f us %9.2f us\n", "floor: one read of /proc/diskstats", floor / 1000,
              disks ? floor / 1000 / disks : 0.0);
  std::printf("%-40s %8.2f us %9.2f us\n", "one walk", walk / 1000, disks ? walk / 1000 / disks : 0.0);
  std::printf("%-40s %8.2f x   (goal: at most 1.30)\n", "walk / floor", walk / floor);
  return 0;
}
