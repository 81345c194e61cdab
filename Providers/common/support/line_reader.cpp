/*
 * Serves lines from an 8 KiB buffer filled by read(2). nextInPlace() looks for a newline within at
 * most size-1 bytes, and calls fill() to compact the buffer and read more only when it finds
 * neither a newline nor a full piece. next() copies that span out. eof_ and failed_ record the end
 * and whether a read error caused it; open() resets them.
 */
#include "line_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "procfs.h"

namespace qzr {

bool LineReader::open(const char* path) {
  close();
  fd_ = procfs::open(path, O_RDONLY);
  eof_ = failed_ = false;
  pos_ = len_ = 0;
  return fd_ >= 0;
}

LineReader::~LineReader() { close(); }

void LineReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Moves what is left to the front and reads more behind it; false when nothing more came.
bool LineReader::fill() {
  if (eof_ || fd_ < 0) return false;
  if (pos_ > 0) {
    std::memmove(buf_, buf_ + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
  }
  // Returns after the first read that brings bytes; only EINTR repeats it.
  while (len_ < sizeof buf_) {
    ssize_t n = ::read(fd_, buf_ + len_, sizeof buf_ - len_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
      failed_ = n < 0;
      return false;
    }
    len_ += static_cast<std::size_t>(n);
    return true;
  }
  return true;
}

bool LineReader::next(char* line, std::size_t size) {
  const char* start;
  std::size_t take;
  if (!nextInPlace(start, take, size)) return false;
  std::memcpy(line, start, take);
  line[take] = '\0';
  return true;
}

bool LineReader::nextInPlace(const char*& start, std::size_t& length, std::size_t size) {
  // A size below 2 leaves no room for one character plus the terminator.
  if (size < 2 || fd_ < 0) return false;
  const std::size_t most = size - 1;
  for (;;) {
    const std::size_t avail = len_ - pos_;
    const std::size_t look = avail < most ? avail : most;
    const char* here = buf_ + pos_;
    const void* nl = std::memchr(here, '\n', look);
    std::size_t take = 0;
    if (nl) {
      take = static_cast<std::size_t>(static_cast<const char*>(nl) - here) + 1;
    } else if (avail >= most) {
      // Cut at most bytes even though more of the line may follow.
      take = most;  // a piece of an overlong line
    } else if (!fill()) {
      take = len_ - pos_;  // the last line, without its newline
      if (take == 0) return false;
    } else {
      continue;
    }
    start = buf_ + pos_;
    length = take;
    pos_ += take;
    return true;
  }
}

}  // namespace qzr
