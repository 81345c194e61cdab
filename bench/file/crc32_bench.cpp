// Throughput of compute_crc32() on a cached file, against zlib over the
// same blocks, a byte-at-a-time stream reader, and the bare read floor.
//
//   crc32_bench [MiB] [repetitions]     (defaults: 256 MiB, 11 repetitions)
//
// The file is written under $TMPDIR (or /tmp), read once to warm the page
// cache, and removed at the end.
#include "crc4.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "crc32_bench: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

// Reads `path` in blocks of `block` bytes, handing each to `sink`.
void read_blocks(const std::string& path, size_t block, const std::function<void(const unsigned char*, size_t)>& sink) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("open");
  std::vector<unsigned char> buf(block);
  for (;;) {
    const ssize_t got = read(fd, buf.data(), buf.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) die("read");
    if (got == 0) break;
    sink(buf.data(), static_cast<size_t>(got));
  }
  close(fd);
}

// Bare read floor: the blocks read and dropped. Returns the byte count so
// the work cannot be dropped.
uint32_t read_floor(const std::string& path, size_t block) {
  size_t total = 0;
  read_blocks(path, block, [&](const unsigned char*, size_t n) { total += n; });
  return static_cast<uint32_t>(total);
}

uint32_t zlib_file(const std::string& path, size_t block) {
  uLong c = crc32(0L, Z_NULL, 0);
  read_blocks(path, block, [&](const unsigned char* p, size_t n) { c = crc32(c, p, static_cast<uInt>(n)); });
  return static_cast<uint32_t>(c);
}

// Our running update over blocks of a chosen size (for the block sweep).
uint32_t ours_blocks(const std::string& path, size_t block) {
  uint32_t reg = 0xFFFFFFFFu;
  read_blocks(path, block, [&](const unsigned char* p, size_t n) { reg = qzr::crc::update(reg, p, n); });
  return reg ^ 0xFFFFFFFFu;
}

// The stream reader: fopen "rb", fgetc, one lookup in a 256-entry table.
uint32_t bytewise_stream(const std::string& path) {
  static uint32_t table[256];
  if (!table[1]) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t v = n;
      for (int k = 0; k < 8; ++k) v = (v & 1u) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
      table[n] = v;
    }
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) die("fopen");
  uint32_t reg = 0xFFFFFFFFu;
  for (int c; (c = std::fgetc(f)) != EOF;) reg = table[(reg ^ static_cast<uint32_t>(c)) & 0xFFu] ^ (reg >> 8);
  std::fclose(f);
  return reg ^ 0xFFFFFFFFu;
}

struct Method {
  Method(std::string n, std::function<uint32_t()> f) : name(std::move(n)), run(std::move(f)) {}

  std::string name;
  std::function<uint32_t()> run;
  std::vector<double> seconds;  // one per repetition
  uint32_t value = 0;           // of the last run

  double median() const {
    std::vector<double> t = seconds;
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
  }
};

// Runs every method once per round, `reps` rounds, so that the machine's
// drift (other work on a shared host) falls on all of them alike.
void measure(std::vector<Method>& methods, int reps) {
  for (int i = 0; i < reps; ++i)
    for (auto& m : methods) {
      const auto t0 = Clock::now();
      m.value = m.run();
      m.seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
}

void print_row(const Method& m, double bytes, double floor_s, const char* note = "") {
  const double s = m.median();
  std::printf("  %-28s %9.2f ms %8.2f GiB/s %7.2fx floor  %08x %s\n", m.name.c_str(), s * 1e3,
              bytes / s / (1u << 30), s / floor_s, m.value, note);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 11;
  if (mib == 0 || reps <= 0) {
    std::fprintf(stderr, "usage: crc32_bench [MiB] [repetitions]\n");
    return 2;
  }
  const size_t size = mib << 20;
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/crc32_bench.XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) die("mkstemp");
  {
    std::mt19937_64 gen(42);
    std::vector<uint64_t> chunk((1u << 20) / sizeof(uint64_t));
    for (size_t done = 0; done < size; done += 1u << 20) {
      for (auto& w : chunk) w = gen();
      if (write(fd, chunk.data(), 1u << 20) != (1 << 20)) die("write");
    }
  }
  close(fd);
  read_floor(path, 1u << 20);  // warm the page cache

  const double bytes = static_cast<double>(size);
  const size_t block = qzr::crc::kReadBlock;
  std::printf("file %s, %zu MiB, cached; median of %d runs; block %zu KiB; best %s\n\n", path.c_str(), mib,
              reps, block >> 10, qzr::crc::name(qzr::crc::best()));

  std::printf("Block size sweep (read floor vs our update over the same blocks):\n");
  for (size_t b : {64u << 10, 128u << 10, 256u << 10, 512u << 10, 1u << 20, 2u << 20}) {
    std::vector<Method> m{{"floor", [&] { return read_floor(path, b); }},
                          {"ours", [&] { return ours_blocks(path, b); }}};
    measure(m, reps);
    const double f = m[0].median(), o = m[1].median();
    std::printf("  %5zu KiB  floor %7.2f ms (%6.2f GiB/s)  ours %7.2f ms (%6.2f GiB/s)  ours/floor %.3f\n",
                b >> 10, f * 1e3, bytes / f / (1u << 30), o * 1e3, bytes / o / (1u << 30), o / f);
  }

  using qzr::crc::Impl;
  std::vector<Method> m{{"read floor", [&] { return read_floor(path, block); }},
                        {"compute_crc32", [&] { return compute_crc32(path.c_str()); }},
                        {"zlib crc32, same blocks", [&] { return zlib_file(path, block); }}};
  for (Impl impl : {Impl::Table, Impl::Pclmul, Impl::Vpclmul}) {
    if (!qzr::crc::supported(impl)) continue;
    m.push_back({std::string("compute_crc32 [") + qzr::crc::name(impl) + "]", [&path, impl] {
                   qzr::crc::use(impl);
                   const uint32_t v = compute_crc32(path.c_str());
                   qzr::crc::use(qzr::crc::best());
                   return v;
                 }});
  }
  measure(m, reps);
  // Slow: a few runs are enough to see its order of magnitude.
  std::vector<Method> slow{{"fopen+fgetc, 256 table", [&] { return bytewise_stream(path); }}};
  measure(slow, std::min(reps, 3));

  const Method& floor = m[0];
  const Method& ours = m[1];
  const Method& zlib = m[2];
  bool same = true;
  std::printf("\nWhole file:\n");
  for (const Method* r : {&m[0], &m[1], &m[2], &slow[0]}) {
    const bool ok = r == &floor || r->value == ours.value;
    same = same && ok;
    print_row(*r, bytes, floor.median(), r == &floor ? "(value: bytes read)" : ok ? "" : "MISMATCH");
  }
  for (size_t i = 3; i < m.size(); ++i) {
    same = same && m[i].value == ours.value;
    print_row(m[i], bytes, floor.median(), m[i].value == ours.value ? "" : "MISMATCH");
  }

  std::printf("\nours vs zlib throughput: %.2fx (goal >= 2)\n", zlib.median() / ours.median());
  std::printf("ours time / read floor:  %.3f (goal <= 1.12)\n", ours.median() / floor.median());

  unlink(path.c_str());
  return same ? 0 : 1;
}
