// The one seam between the providers and the kernel's /proc files.
//
// Every /proc path a provider opens goes through these calls with its real name ("/proc/meminfo",
// "/proc/%d/status" formatted). The shipped libraries never set a root, so the paths are used as
// they are; the C++ tests point the root at a fixture tree, where "/proc/meminfo" is read from
// "<root>/proc/meminfo". Trace records always name the real path.
#ifndef QZR_PROCFS_H
#define QZR_PROCFS_H

#include <cstddef>
#include <cstdio>
#include <dirent.h>
#include <sys/types.h>

namespace qzr::procfs {

// For tests only: the folder put in front of every path (nullptr or "" for none).
void setRootForTesting(const char* root);

// Writes the path to open into buf; returns buf, path itself when no root is set, or nullptr
// when the result would not fit.
const char* resolve(const char* path, char* buf, std::size_t size);

std::FILE* fopen(const char* path, const char* mode);
DIR* opendir(const char* path);
ssize_t readlink(const char* path, char* buf, std::size_t size);
int open(const char* path, int flags);

}  // namespace qzr::procfs

#endif
