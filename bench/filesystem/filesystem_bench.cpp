// The listing core of the file-system library beside the floor: one read of /proc/mounts with
// the kept lines picked out, and the same with one statvfs per kept mount.
#include <benchmark/benchmark.h>

#include "QZRFileSystem.h"
#include "floor.h"

static void Floor_ReadAndPickMounts(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mountsFloor(0));
}
BENCHMARK(Floor_ReadAndPickMounts);

static void BuildAndFreeMountList(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(qzr::filesystem::buildMountList());
    qzr::filesystem::freeMemory();
  }
}
BENCHMARK(BuildAndFreeMountList);

static void Floor_OneStatvfsPerKeptMount(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mountsFloor(1));
}
BENCHMARK(Floor_OneStatvfsPerKeptMount);

BENCHMARK_MAIN();
