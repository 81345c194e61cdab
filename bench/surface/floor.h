// What every surface floor shares: a whole file read into a buffer that is kept between calls,
// and the number at the start of a text.
#ifndef QZR_BENCH_SURFACE_FLOOR_H
#define QZR_BENCH_SURFACE_FLOOR_H

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

namespace surface {

// A growing buffer; what it read ends with a NUL.
struct Buffer {
  char* data = nullptr;
  std::size_t capacity = 0;
  std::size_t size = 0;
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { std::free(data); }
};

// Reads the file at `path` to its end into `b`, doubling the buffer while the file fills it.
// False when the file cannot be opened.
inline bool readAll(const char* path, Buffer& b) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  b.size = 0;
  for (;;) {
    if (b.capacity - b.size < 2) {
      b.capacity = b.capacity ? 2 * b.capacity : 8192;
      b.data = static_cast<char*>(std::realloc(b.data, b.capacity));
    }
    const ssize_t n = ::read(fd, b.data + b.size, b.capacity - b.size - 1);
    if (n <= 0) break;
    b.size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  b.data[b.size] = '\0';
  return true;
}

// The decimal number after any blanks at p, and where it ends.
inline long long number(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = *p == '-';
  if (negative) ++p;
  long long v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
  return negative ? -v : v;
}

// The line after the one at p (or the terminating NUL).
inline const char* nextLine(const char* p) {
  while (*p && *p != '\n') ++p;
  return *p ? p + 1 : p;
}

}  // namespace surface

#endif
