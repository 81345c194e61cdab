// The library's walk over the live process table without the JVM (the readers, no Java objects),
// beside the plain floor, timed alternately in one run with at least 500 processes alive: the
// benchmark starts sleeping children for that and ends them afterwards.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "QZRProcess.h"
#include "process_floor.h"

namespace {

constexpr int kChildren = 520;
constexpr int kRounds = 31;

bool countOnly(void* context, const qzr::process::ProcessValues&) {
  ++*static_cast<int*>(context);
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double microsPerProcess(F walk) {
  auto t0 = std::chrono::steady_clock::now();
  int n = walk();
  auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(t1 - t0).count() / (n > 0 ? n : 1);
}

}  // namespace

int main() {
  std::vector<pid_t> children;
  for (int i = 0; i < kChildren; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (pid > 0) children.push_back(pid);
  }
  usleep(200000);

  auto floor = [] { return floorWalk(); };
  auto library = [] {
    int n = 0;
    qzr::process::walkProcesses(getSystemUptime(), getSystemJiffies(), countOnly, &n);
    return n;
  };
  for (int i = 0; i < 3; ++i) {
    floor();
    library();
  }
  std::vector<double> f, l;
  for (int r = 0; r < kRounds; ++r) {
    f.push_back(microsPerProcess(floor));
    l.push_back(microsPerProcess(library));
  }
  const int processes = floorWalk();

  for (pid_t pid : children) kill(pid, SIGKILL);
  for (pid_t pid : children) waitpid(pid, nullptr, 0);

  std::printf("%d processes (%zu started here), median of %d rounds\n", processes, children.size(),
              kRounds);
  std::printf("%-56s %10s %8s\n", "", "us/process", "ratio");
  std::printf("%-56s %10.2f %8.2f\n", "floor: open/read/close of the four files (C)", median(f), 1.0);
  std::printf("%-56s %10.2f %8.2f\n", "library walk, no JVM (readers and detail records)",
              median(l), median(l) / median(f));
  return 0;
}
