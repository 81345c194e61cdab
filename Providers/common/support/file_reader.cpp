#include "file_reader.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "alloc.h"
#include "procfs.h"

namespace qzr {

namespace {

// A descriptor closed at the end of its scope; errno survives the close.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) {
      const int saved = errno;
      ::close(fd);
      errno = saved;
    }
  }
};

// Reads into [buf, buf + room) until the end of the file or until the room is used up. Adds what
// came to *used; false on a read error (errno set).
bool readUntilFull(int fd, char* buf, std::size_t room, std::size_t* used) {
  while (*used < room) {
    const ssize_t n = ::read(fd, buf + *used, room - *used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *used += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ReadResult readFileInto(const char* path, char* buf, std::size_t size, std::size_t* length) {
  *length = 0;
  if (size == 0) return ReadResult::ok;
  buf[0] = '\0';
  Descriptor file{procfs::open(path, O_RDONLY)};
  if (file.fd < 0) return ReadResult::cannotOpen;
  const bool ok = readUntilFull(file.fd, buf, size - 1, length);
  buf[*length] = '\0';
  return ok ? ReadResult::ok : ReadResult::readError;
}

WholeFile::~WholeFile() { std::free(buf_); }

ReadResult WholeFile::read(const char* path) {
  length_ = 0;
  failedSize_ = 0;
  if (buf_) buf_[0] = '\0';
  Descriptor file{procfs::open(path, O_RDONLY)};
  if (file.fd < 0) return ReadResult::cannotOpen;
  for (;;) {
    // One byte of the buffer is always kept for the terminator; a full buffer doubles.
    if (capacity_ - length_ < 2) {
      const std::size_t want = capacity_ == 0 ? initial_ : capacity_ * 2;
      char* bigger = want <= limit_ && want > capacity_
                         ? static_cast<char*>(mem::reallocate(buf_, want))
                         : nullptr;
      if (!bigger && capacity_ != 0 && want > limit_) {
        // The largest buffer is full to its last byte: the file fits if nothing more comes.
        char probe;
        ssize_t n;
        do {
          n = ::read(file.fd, &probe, 1);
        } while (n < 0 && errno == EINTR);
        if (n == 0) return ReadResult::ok;
        if (n < 0) return ReadResult::readError;
      }
      if (!bigger) {
        failedSize_ = want;
        length_ = 0;
        if (buf_) buf_[0] = '\0';
        errno = ENOMEM;
        return ReadResult::noMemory;
      }
      buf_ = bigger;
      capacity_ = want;
    }
    const std::size_t before = length_;
    const bool ok = readUntilFull(file.fd, buf_, capacity_ - 1, &length_);
    buf_[length_] = '\0';
    if (!ok) return ReadResult::readError;
    if (length_ < capacity_ - 1 || length_ == before) return ReadResult::ok;
  }
}

}  // namespace qzr
