// The least any reader of a /proc file must do: open, read to the end, close.
#ifndef QZR_BENCH_READ_FLOOR_H
#define QZR_BENCH_READ_FLOOR_H

#include <fcntl.h>
#include <unistd.h>

inline long readWholeFile(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char buf[4096];
  long total = 0;
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) total += n;
  ::close(fd);
  return total;
}

#endif
