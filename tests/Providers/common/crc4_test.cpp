// Tests of the CRC-32 module: file values with their zero rule, every
// implementation against a bitwise reference and zlib (or, where the target
// has no zlib, values zlib gave on the build host), and stream inputs.
#include "crc4.h"

#include <gtest/gtest.h>
#if QZR_HAVE_ZLIB
#include <zlib.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__aarch64__)
#include <sys/auxv.h>
#endif

#include "allocation_failure.h"
#include "libQZRFile.h"
#include "test_support.h"

namespace {

using qzr::crc::Impl;
using Bytes = std::vector<unsigned char>;

constexpr Impl kAllImpls[] = {Impl::Table, Impl::Pclmul, Impl::Vpclmul, Impl::Crc32, Impl::Pmull};

// Bit-at-a-time register update, sharing nothing with the module.
uint32_t reference(uint32_t crc, const unsigned char* p, size_t n) {
  while (n--) {
    crc ^= *p++;
    for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

// Standard CRC-32 of the bytes: from zlib, or from the bitwise reference
// where the target has no zlib.
uint32_t standard_crc(const Bytes& b) {
#if QZR_HAVE_ZLIB
  uLong c = crc32(0L, Z_NULL, 0);
  // zlib takes a 32-bit length; feed it in pieces.
  for (size_t off = 0; off < b.size(); off += 1u << 30) {
    const size_t n = std::min<size_t>(b.size() - off, 1u << 30);
    c = crc32(c, b.data() + off, static_cast<uInt>(n));
  }
  return static_cast<uint32_t>(c);
#else
  return ~reference(0xFFFFFFFFu, b.data(), b.size());
#endif
}

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(gen());
  return b;
}

Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// The first use of the table method may come from several threads at once (the host's threads
// checksumming files): every one of them must see a whole table. Defined first in this file so it
// runs before any other test has filled the table.
TEST(Crc32Threads, FirstUseFromManyThreadsAgrees) {
  const Bytes data = random_bytes(1 << 16, 7);
  const uint32_t want = reference(0xFFFFFFFFu, data.data(), data.size());
  std::vector<uint32_t> got(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      // Half the threads take the table method, half the fastest one, all at the same moment.
      const Impl impl = t % 2 ? Impl::Table : qzr::crc::best();
      uint32_t c = 0;
      for (int round = 0; round < 20; ++round) {
        c = qzr::crc::update(impl, 0xFFFFFFFFu, data.data(), data.size());
      }
      got[t] = c;
    });
  }
  for (auto& th : threads) th.join();
  for (uint32_t c : got) EXPECT_EQ(c, want);
}

// A temporary directory removed, with its files, at the end of each test.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/crc4_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr) << std::strerror(errno);
    dir_ = tmpl;
  }
  void TearDown() override {
    for (const auto& f : files_) unlink(f.c_str());
    rmdir(dir_.c_str());
    qzr::crc::use(qzr::crc::best());
  }
  // Path of a new file in the directory, holding `data`.
  std::string write(const std::string& name, const Bytes& data) {
    const std::string path = track(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    EXPECT_TRUE(out.good()) << path;
    return path;
  }
  std::string track(const std::string& name) {
    files_.push_back(dir_ + "/" + name);
    return files_.back();
  }
  std::string dir_;
  std::vector<std::string> files_;
};

// ---- compute_crc32 over files ----------------------------------------------

// Contents whose standard CRC-32 is 0xFFFFFFFF: appending the raw register
// after a prefix, little-endian, drives the register to 0.
Bytes all_ones_crc() {
  Bytes b = text("123456789");
  const uint32_t reg = ~standard_crc(b);
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(reg >> (8 * i)));
  EXPECT_EQ(standard_crc(b), 0xFFFFFFFFu);  // the construction itself
  return b;
}

struct FileCase {
  const char* name;
  std::function<Bytes()> contents;
  // Expected result; without one, standard_crc of the contents.
  std::optional<uint32_t> want;
};

const FileCase kFileCases[] = {
    {"Digits", [] { return text("123456789"); }, 0xCBF43926u},
    {"OneZeroByte", [] { return Bytes(1, 0); }, 0xD202EF8Du},
    {"EmptyGivesZero", [] { return Bytes(); }, 0u},
    {"AllOnesCrcGivesZero", all_ones_crc, 0u},
    // Around the first read's stack buffer, where the walk switches to the
    // large block.
    {"JustUnder8KiB", [] { return random_bytes(8191, 1); }, {}},
    {"Exactly8KiB", [] { return random_bytes(8192, 2); }, {}},
    {"JustOver8KiB", [] { return random_bytes(8193, 3); }, {}},
    // Several large blocks, the last one short.
    {"SeveralBlocks", [] { return random_bytes(2 * qzr::crc::kReadBlock + 8192 + 12345, 4); }, {}},
    {"ExactBlocks", [] { return random_bytes(8192 + 3 * qzr::crc::kReadBlock, 5); }, {}},
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileValue : public TempDir, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileValue, MatchesStandardCrcWithZeroRule) {
  const Bytes data = GetParam().contents();
  const std::string path = write("f", data);
  const uint32_t want = GetParam().want.value_or(standard_crc(data));

  for (Impl impl : kAllImpls) {
    if (!qzr::crc::use(impl)) continue;
    SCOPED_TRACE(qzr::crc::name(impl));
    EXPECT_EQ(compute_crc32(path.c_str()), want);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FileValue, ::testing::ValuesIn(kFileCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(TempDir, UnopenableGivesZeroAndKeepsErrno) {
  const std::string missing = dir_ + "/no-such-file";
  errno = 0;
  EXPECT_EQ(compute_crc32(missing.c_str()), 0u);
  EXPECT_EQ(errno, ENOENT);

  const std::string through_file = write("plain", text("x")) + "/child";
  errno = 0;
  EXPECT_EQ(compute_crc32(through_file.c_str()), 0u);
  EXPECT_EQ(errno, ENOTDIR);
}

// A file shorter than the first read's stack buffer allocates nothing; one that fills it has one
// allocation, its block buffer, and without it the stack buffer reads on: the same value, never
// a value for part of the file.
TEST_F(TempDir, NoBlockBufferStillGivesTheWholeSum) {
  const Bytes smallData = random_bytes(8191, 11), largeData = random_bytes(300000, 12);
  const std::string small = write("small", smallData), large = write("large", largeData);
  for (const auto& entry :
       {std::pair<const char*, uint32_t (*)(const char*)>{"compute_crc32", compute_crc32},
        {"regularFileCrc32", qzr::crc::regularFileCrc32}}) {
    SCOPED_TRACE(entry.first);
    uint32_t got = 1;
    EXPECT_EQ(qzr::test::sweepAllocations([&] { got = entry.second(small.c_str()); },
                                          [&](long, bool) { EXPECT_EQ(got, standard_crc(smallData)); }),
              0);
    EXPECT_EQ(qzr::test::sweepAllocations([&] { got = entry.second(large.c_str()); },
                                          [&](long, bool) { EXPECT_EQ(got, standard_crc(largeData)); }),
              1);
  }
}

// A directory opens but its first read fails: the sum ends before any byte,
// which is the empty-file result.
TEST_F(TempDir, ReadErrorEndsTheSum) {
  EXPECT_EQ(compute_crc32(dir_.c_str()), 0u);
}

// The walk works on streams that give short reads and report no size.
TEST_F(TempDir, FifoIsReadToItsEnd) {
  const std::string path = track("fifo");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
  const Bytes data = random_bytes(3 * qzr::crc::kReadBlock + 777, 6);

  std::thread writer([&] {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    // Odd-sized writes so that reads end at unaligned places.
    for (size_t off = 0; off < data.size();) {
      const size_t n = std::min<size_t>(data.size() - off, 4099 + off % 50000);
      const ssize_t put = ::write(fd, data.data() + off, n);
      if (put <= 0) break;
      off += static_cast<size_t>(put);
    }
    close(fd);
  });
  const uint32_t got = compute_crc32(path.c_str());
  writer.join();
  EXPECT_EQ(got, standard_crc(data));
}

// A path seen as a regular file that names something else when it is opened: a FIFO without a
// writer or a link to an endless device gives 0 at once; a regular file gives its usual value.
TEST_F(TempDir, RegularFileCrcRefusesWhatIsNoLongerARegularFile) {
  const std::string fifo = track("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  errno = 0;
  EXPECT_EQ(qzr::crc::regularFileCrc32(fifo.c_str()), 0u);  // would block without a writer
  EXPECT_EQ(errno, EINVAL);
  const std::string link = track("zero");
  ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
  errno = 0;
  EXPECT_EQ(qzr::crc::regularFileCrc32(link.c_str()), 0u);  // would read without end
  EXPECT_EQ(errno, ELOOP);
  const std::string plain = write("digits", text("123456789"));
  EXPECT_EQ(qzr::crc::regularFileCrc32(plain.c_str()), 0xCBF43926u);
}

TEST(ProcFile, MatchesItsContents) {
  for (const char* path : {"/proc/version", "/proc/self/cmdline"}) {
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good());
    const Bytes data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(compute_crc32(path), standard_crc(data));
  }
}

// Beyond 2 GiB, where a 32-bit build without large-file support fails to
// open or stops. Sparse, so it costs no disk space.
TEST_F(TempDir, SparseFileBeyond2GiB) {
  const off_t size = (off_t{1} << 31) + 4096 + 5;
  // Holes on tmpfs read as the shared zero page; on a disk file system the
  // kernel allocates and clears 2 GiB of cache for them, which takes
  // seconds on a busy host.
  std::string path = "/dev/shm/crc4_test_sparse.XXXXXX";
  int fd = mkstemp(path.data());
  if (fd >= 0) {
    files_.push_back(path);
  } else {
    path = track("sparse");
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(pwrite(fd, "tail!", 5, size - 5), 5);
  close(fd);

  // zlib's value on the build host; where zlib is at hand the test works it out again.
  const uint32_t want = 0x3B9E95CCu;
#if QZR_HAVE_ZLIB
  // zlib's combine step appends 1 MiB of zeros without reading them, so
  // the expected value costs nothing even under a slow instrumented run.
  const Bytes mib(1 << 20, 0);
  const uLong mib_crc = crc32(0L, mib.data(), static_cast<uInt>(mib.size()));
  uLong z = crc32(0L, Z_NULL, 0);
  for (off_t left = size - 5; left > 0;) {
    const auto n = static_cast<uInt>(std::min<off_t>(left, static_cast<off_t>(mib.size())));
    z = n == mib.size() ? crc32_combine(z, mib_crc, static_cast<z_off_t>(n)) : crc32(z, mib.data(), n);
    left -= n;
  }
  z = crc32(z, reinterpret_cast<const Bytef*>("tail!"), 5);
  ASSERT_EQ(static_cast<uint32_t>(z), want);
#endif
  EXPECT_EQ(compute_crc32(path.c_str()), want);
}

// Files of lengths from 0 to 1 MiB + 3, the first bytes of one random stream, through every
// implementation, against the values zlib gave for them on the build host (and against zlib
// itself where it is at hand). The lengths sit around the word, block and fold widths and the
// read buffers.
TEST_F(TempDir, FileValuesMatchZlibUpTo1MiB) {
  struct Vector {
    size_t length;
    uint32_t crc;
  };
  static constexpr Vector kVectors[] = {
      {0, 0x00000000u},       {1, 0x06B9DF6Fu},       {2, 0x690F1151u},       {3, 0x5EB89C6Fu},
      {4, 0x193DE49Du},       {5, 0xA51CE2FFu},       {6, 0x99A32728u},       {7, 0x734ADFD4u},
      {8, 0xA4ADE4C2u},       {9, 0x46C279EDu},       {15, 0x7A85EEC5u},      {16, 0xCFCF7A07u},
      {17, 0x2AAF8E9Eu},      {31, 0x10A914F8u},      {32, 0x2F70BFE3u},      {33, 0x024D89C5u},
      {63, 0x22EF861Cu},      {64, 0x9A923640u},      {65, 0xA1446B38u},      {127, 0xE08902CEu},
      {128, 0x0E346B40u},     {129, 0x360214EDu},     {255, 0xE919835Au},     {256, 0x88EE2915u},
      {257, 0x30327BB0u},     {383, 0x5B741993u},     {767, 0x2650D596u},     {768, 0xCC254D30u},
      {769, 0x4BC79B7Au},     {1000, 0xC7128905u},    {1535, 0xD1BAD663u},    {1536, 0xA362D0D2u},
      {1537, 0x78ABC102u},    {4095, 0xD4708B7Fu},    {4096, 0x5FDE92F3u},    {4097, 0x7F3AB959u},
      {8191, 0xF8BF3C9Du},    {8192, 0xB5271A7Du},    {8193, 0x5E64B464u},    {12287, 0x04BA9F25u},
      {12288, 0x2D093F62u},   {12289, 0x4FFD911Du},   {65543, 0x95C82ECCu},   {262143, 0xE8483C8Du},
      {262144, 0x4A38870Du},  {262145, 0xF54A96A0u},  {270343, 0x62B4CACAu},  {1048575, 0x5D883285u},
      {1048576, 0xDBE92B94u}, {1048577, 0x97065AD3u}, {1048578, 0x939193B7u}, {1048579, 0x4D2E9ABBu},
  };
  const Bytes data = random_bytes((1u << 20) + 3, 20);
  for (const Vector& v : kVectors) {
    SCOPED_TRACE("length " + std::to_string(v.length));
    const Bytes prefix(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(v.length));
#if QZR_HAVE_ZLIB
    ASSERT_EQ(standard_crc(prefix), v.crc);
#endif
    const std::string path = write("v" + std::to_string(v.length), prefix);
    for (Impl impl : kAllImpls) {
      if (!qzr::crc::use(impl)) continue;
      SCOPED_TRACE(qzr::crc::name(impl));
      EXPECT_EQ(compute_crc32(path.c_str()), v.crc);
    }
  }
}

// ---- The running update, per implementation --------------------------------

class Implementation : public ::testing::TestWithParam<Impl> {
 protected:
  void SetUp() override {
    if (!qzr::crc::supported(GetParam())) GTEST_SKIP() << "not supported on this machine";
  }
};

// Every length up to past the short-input cut-offs and the first few fold
// widths, around larger fold and block widths, at misaligned starts and
// from assorted starting registers, against the bitwise reference.
TEST_P(Implementation, MatchesReferenceAcrossLengthsAndAlignments) {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 1300; ++n) lengths.push_back(n);
  for (size_t edge : {1536u, 1792u, 2048u, 2304u, 2560u, 3072u, 4096u, 8192u, 16384u})
    for (size_t d = edge - 17; d <= edge + 17; ++d) lengths.push_back(d);

  const Bytes data = random_bytes(16384 + 17 + 64, 7);
  std::mt19937 gen(8);
  for (size_t offset : {0u, 1u, 3u, 8u, 15u, 33u, 63u}) {
    for (size_t n : lengths) {
      const uint32_t start = (n % 3 == 0) ? 0xFFFFFFFFu : static_cast<uint32_t>(gen());
      const unsigned char* p = data.data() + offset;
      ASSERT_EQ(qzr::crc::update(GetParam(), start, p, n), reference(start, p, n))
          << "offset " << offset << " length " << n << " start " << std::hex << start;
    }
  }
}

// A few MiB at once and in uneven pieces, against standard_crc: the pieces check
// that each call continues the running value exactly.
TEST_P(Implementation, MatchesZlibOnLargeBuffersAndInPieces) {
  const Bytes data = random_bytes((5u << 20) + 4321, 9);
  const uint32_t want = standard_crc(data);
  EXPECT_EQ(~qzr::crc::update(GetParam(), 0xFFFFFFFFu, data.data(), data.size()), want);

  std::mt19937 gen(10);
  uint32_t reg = 0xFFFFFFFFu;
  for (size_t off = 0; off < data.size();) {
    const size_t n = std::min<size_t>(data.size() - off, gen() % 300000);
    reg = qzr::crc::update(GetParam(), reg, data.data() + off, n);
    off += n;
  }
  EXPECT_EQ(~reg, want);
}

INSTANTIATE_TEST_SUITE_P(All, Implementation, ::testing::ValuesIn(kAllImpls),
                         [](const auto& i) { return std::string(qzr::crc::name(i.param)); });

#if defined(__aarch64__)
// The library is built for processors without the CRC32 and PMULL instructions; it takes them
// where the kernel reports them, and otherwise falls back to the table method, never to an
// instruction the processor lacks.
TEST(Arm64Selection, FollowsTheKernelsHardwareCapabilities) {
  const unsigned long hwcap = getauxval(AT_HWCAP);
  const bool crc = (hwcap & HWCAP_CRC32) != 0, pmull = (hwcap & HWCAP_PMULL) != 0;
  EXPECT_EQ(qzr::crc::supported(Impl::Crc32), crc);
  EXPECT_EQ(qzr::crc::supported(Impl::Pmull), crc && pmull);
  EXPECT_FALSE(qzr::crc::supported(Impl::Pclmul));
  EXPECT_EQ(qzr::crc::best(), crc && pmull ? Impl::Pmull : crc ? Impl::Crc32 : Impl::Table);
}
#endif

}  // namespace
