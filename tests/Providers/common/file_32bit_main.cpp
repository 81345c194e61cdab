// Describes files with checkFileName in a 32-bit big-endian build (run under an emulator by
// file_32bit.sh): each argument is "path size mtime crc", the values the host's own tools give.
// Prints one line per file and exits 1 when any field differs.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "QZRFile.h"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i + 3 < argc; i += 4) {
    const char* path = argv[i];
    const int64_t size = std::strtoll(argv[i + 1], nullptr, 10);
    const int64_t mtime = std::strtoll(argv[i + 2], nullptr, 10);
    const int64_t crc = std::strtoll(argv[i + 3], nullptr, 10);
    qzr::file::fileInfo info;
    const int rc = qzr::file::checkFileName(&info, path);
    std::printf("%s: rc %d, size %" PRId64 ", mtime %" PRId64 ", crc %08" PRIx64 " (%zu-bit long)\n",
                path, rc, info.size, info.mtime, info.crc, sizeof(long) * 8);
    if (rc != 0 || info.size != size || info.mtime != mtime || info.crc != crc) {
      std::printf("  wanted size %" PRId64 ", mtime %" PRId64 ", crc %08" PRIx64 "\n", size, mtime,
                  crc);
      status = 1;
    }
    if (rc == 0) qzr::file::fileReset(&info);
  }
  return status;
}
