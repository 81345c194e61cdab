// The capacity side of the file-system library: total, used and available space and inodes
// worked out of one statvfs record. The Java face asks statvfs afresh on every call; nothing is
// kept between calls.
#include <sys/statvfs.h>

#include "QZRFileSystem.h"

namespace qzr::filesystem {

namespace {

constexpr double kKilobytesPerByte = 0.0009765625;  // exactly 1/1024

// a - b of two unsigned counts, 0 where the free count exceeds the total: some file systems
// report a free figure above the total for a moment, and the wrapped difference would read as
// billions of terabytes in use.
double difference(unsigned long long a, unsigned long long b) {
  return a >= b ? static_cast<double>(a - b) : 0.0;
}

}  // namespace

double totalKBytes(const struct statvfs& s) {
  return static_cast<double>(s.f_blocks) * (static_cast<double>(s.f_frsize) * kKilobytesPerByte);
}

double usedKBytes(const struct statvfs& s) {
  return difference(s.f_blocks, s.f_bfree) *
         (static_cast<double>(s.f_frsize) * kKilobytesPerByte);
}

double availKBytes(const struct statvfs& s) {
  return static_cast<double>(s.f_bavail) * (static_cast<double>(s.f_frsize) * kKilobytesPerByte);
}

double totalInodes(const struct statvfs& s) { return static_cast<double>(s.f_files); }

double usedInodes(const struct statvfs& s) { return difference(s.f_files, s.f_ffree); }

double availInodes(const struct statvfs& s) { return static_cast<double>(s.f_favail); }

}  // namespace qzr::filesystem
