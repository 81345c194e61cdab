// The memory library's reading side beside the floor: one open/read/close of /proc/meminfo.
#include <benchmark/benchmark.h>
#include <jni.h>

#include "QZRMemory.h"
#include "libQZRMemory.h"
#include "read_floor.h"

// Floor for getMemInfo: the bare open, read to the end and close of /proc/meminfo that any reader
// of it pays, kept from being optimised away by DoNotOptimize.
static void Floor_OpenReadCloseMeminfo(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readWholeFile("/proc/meminfo"));
}
BENCHMARK(Floor_OpenReadCloseMeminfo);

static void GetMemInfo(benchmark::State& state) {
  // Eight out-slots reused by every iteration; getMemInfo writes one figure through each pointer.
  long long v[8];
  for (auto _ : state)
    benchmark::DoNotOptimize(
        qzr::memory::getMemInfo(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]));
}
BENCHMARK(GetMemInfo);

static void GetTotalSwapSpace(benchmark::State& state) {
  // The JNI entry point is called straight, with no JVM, passing null for both the environment and
  // the class.
  for (auto _ : state)
    benchmark::DoNotOptimize(Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalSwapSpace(nullptr, nullptr));
}
BENCHMARK(GetTotalSwapSpace);

// Floor for getPageCounters: one open/read/close of /proc/vmstat.
static void Floor_OpenReadCloseVmstat(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readWholeFile("/proc/vmstat"));
}
BENCHMARK(Floor_OpenReadCloseVmstat);

static void GetPageCounters(benchmark::State& state) {
  long long in = 0, out = 0;
  for (auto _ : state) benchmark::DoNotOptimize(qzr::memory::getPageCounters(&in, &out));
}
BENCHMARK(GetPageCounters);

BENCHMARK_MAIN();
