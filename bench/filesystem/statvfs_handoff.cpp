// One capacity figure of a FUSE mount that answers: boundedStatvfs (asked on the path's worker)
// beside a direct statvfs of the same path, alternated in rounds so both see the same load.
// Prints the median, the 90th percentile and their ratio. Run through statvfs_handoff.sh, which
// mounts the FUSE fixture in a private mount namespace.
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "QZRFileSystem.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MOUNT [ROUNDS]\n", argv[0]);
    return 2;
  }
  const char* const path = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 500;
  // A round is the six figures a host asks back to back, each one statvfs.
  constexpr int kFigures = 6;
  std::vector<double> direct, bounded;
  struct statvfs s;
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < kFigures; ++i) {
      const auto t0 = Clock::now();
      if (::statvfs(path, &s) != 0) return std::perror("statvfs"), 1;
      direct.push_back(micros(Clock::now() - t0));
    }
    for (int i = 0; i < kFigures; ++i) {
      const auto t0 = Clock::now();
      if (qzr::filesystem::boundedStatvfs(path, &s) != 0) return std::perror("boundedStatvfs"), 1;
      bounded.push_back(micros(Clock::now() - t0));
    }
  }
  const double d50 = percentile(direct, 0.5), b50 = percentile(bounded, 0.5);
  const double d90 = percentile(direct, 0.9), b90 = percentile(bounded, 0.9);
  std::printf("calls each: %zu\n", direct.size());
  std::printf("direct statvfs   median %7.1f us  p90 %7.1f us\n", d50, d90);
  std::printf("boundedStatvfs   median %7.1f us  p90 %7.1f us\n", b50, b90);
  std::printf("median: bounded - direct %+.1f us, bounded / direct %.2f\n", b50 - d50, b50 / d50);
  return 0;
}
