// The least any lister of the real file systems must do: read /proc/mounts once, pick the kept
// lines by device and type, and ask statvfs about each kept mount point.
#ifndef QZR_BENCH_FS_FLOOR_H
#define QZR_BENCH_FS_FLOOR_H

#include <fcntl.h>
#include <string.h>
#include <sys/statvfs.h>
#include <unistd.h>

// Reads /proc/mounts and calls statvfs `perMount` times for every kept mount point; returns the
// number of kept mounts, or -1 when the file cannot be read.
inline long mountsFloor(int perMount) {
  static const char* const filtered[] = {"devpts", "autofs", "proc", "usbdevfs", "usbfs", "subfs",
                                         "binfmt_misc", "shm", "tmpfs", "rootfs", "devfs"};
  char buf[65536];
  int fd = open("/proc/mounts", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t used = 0;
  ssize_t n;
  while (used < sizeof buf - 1 && (n = read(fd, buf + used, sizeof buf - 1 - used)) > 0) used += n;
  close(fd);
  buf[used] = '\0';
  long kept = 0;
  char* save = nullptr;
  for (char* line = strtok_r(buf, "\n", &save); line; line = strtok_r(nullptr, "\n", &save)) {
    char* w = nullptr;
    char* device = strtok_r(line, " ", &w);
    char* mountPoint = device ? strtok_r(nullptr, " ", &w) : nullptr;
    char* type = mountPoint ? strtok_r(nullptr, " ", &w) : nullptr;
    if (!type || strcmp(device, "none") == 0 || strchr(device, ':')) continue;
    bool skip = false;
    for (const char* t : filtered) skip = skip || strcmp(type, t) == 0;
    if (skip) continue;
    struct statvfs s;
    for (int i = 0; i < perMount; ++i) statvfs(mountPoint, &s);
    ++kept;
  }
  return kept;
}

#endif
