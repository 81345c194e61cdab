// The network interface library's native side against the plain-C floor, without a JVM: one
// enumeration (the table rebuilt from /proc/net/dev, one flags request per interface) and the nine
// lookups per interface, beside one read of /proc/net/dev with one flags request per interface.
// Rounds interleave the two; the medians and the median of the per-round ratios print.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <mutex>
#include <string>
#include <vector>

#include "QZRNetworkInterface.h"
#include "libQZRNetworkInterface.h"

namespace {

namespace net = qzr::network;

long long sink = 0;

void library() {
  if (net::readInterfaces() != 0) return;
  const GenericList* list;
  {
    const std::lock_guard<std::mutex> hold(net::tableLock());
    list = net::list;  // the latest until the next enumeration
  }
  for (const GenericElem* e = list->head; e; e = e->next) {
    const char* name = static_cast<const net::ifaceStruct*>(e->data)->name;
    // The nine queries each hold the table's lock and look the name up once.
    for (int q = 0; q < 9; ++q) {
      const std::lock_guard<std::mutex> hold(net::tableLock());
      sink += net::search_iface(name)->inPackets;
    }
  }
}

void floorPass() {
  std::FILE* f = std::fopen("/proc/net/dev", "re");
  if (!f) return;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  char line[4096];
  int lineNo = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (lineNo++ < 2) continue;
    const char* p = line + std::strspn(line, " ");
    const std::size_t n = std::strcspn(p, ":");
    ifreq request{};
    if (n >= IFNAMSIZ) continue;
    std::memcpy(request.ifr_name, p, n);
    if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) ++sink;
  }
  ::close(fd);
  std::fclose(f);
}

// Microseconds a run, over a batch of n runs.
template <class F>
double timeBatch(F f, int n) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  int interfaces;
  {
    std::vector<std::string> names;
    if (net::readInterfaces(&names) != 0) {
      std::fprintf(stderr, "/proc/net/dev could not be read\n");
      return 1;
    }
    interfaces = static_cast<int>(names.size());
  }
  int batch = 1;
  while (timeBatch(floorPass, batch) * batch < 5000 && batch < (1 << 20)) batch *= 2;
  for (int i = 0; i < 5; ++i) {
    timeBatch(library, batch);
    timeBatch(floorPass, batch);
  }
  // Each round runs floor, library, library, floor, so a load that rises or falls during the
  // round weighs on both sides alike.
  const int rounds = 151;
  std::vector<double> lib, flo, ratio;
  for (int r = 0; r < rounds; ++r) {
    const double f1 = timeBatch(floorPass, batch), l1 = timeBatch(library, batch);
    const double l2 = timeBatch(library, batch), f2 = timeBatch(floorPass, batch);
    flo.push_back((f1 + f2) / 2);
    lib.push_back((l1 + l2) / 2);
    ratio.push_back(lib.back() / flo.back());
  }
  std::printf("%d interfaces, %d rounds of %d runs, medians in microseconds a run\n", interfaces,
              rounds, batch);
  std::printf("  %-56s %10.2f\n", "table rebuilt + 9 lookups per interface (no JVM)", median(lib));
  std::printf("  %-56s %10.2f\n", "floor: read /proc/net/dev + flags per interface (C)", median(flo));
  std::printf("  %-56s %10.2f\n", "ratio to the floor (median of rounds)", median(ratio));
  return sink == 42 ? 1 : 0;
}
