#include "procfs.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qzr::procfs {

namespace {
char root[PATH_MAX];  // empty in the shipped library
std::size_t rootLength = 0;
}  // namespace

void setRootForTesting(const char* r) {
  std::size_t n = r ? std::strlen(r) : 0;
  if (n >= sizeof root) n = 0;
  std::memcpy(root, r ? r : "", n);
  root[n] = '\0';
  rootLength = n;
}

const char* resolve(const char* path, char* buf, std::size_t size) {
  if (rootLength == 0) return path;
  std::size_t n = std::strlen(path);
  if (rootLength + n + 1 > size) return nullptr;
  std::memcpy(buf, root, rootLength);
  std::memcpy(buf + rootLength, path, n + 1);
  return buf;
}

// The resolved path lives in a buffer of the caller's frame; a path too long for it fails the
// call with ENAMETOOLONG, as the kernel would.
#define QZR_RESOLVE_OR(fail)                                   \
  char buf[PATH_MAX + sizeof root];                           \
  const char* real = resolve(path, buf, sizeof buf);          \
  if (!real) {                                                \
    errno = ENAMETOOLONG;                                     \
    return fail;                                              \
  }

// Opens with close-on-exec added to the mode, so a descriptor never leaks into a child the JVM
// starts while the file is open.
std::FILE* fopen(const char* path, const char* mode) {
  QZR_RESOLVE_OR(nullptr);
  char m[8];
  std::size_t n = std::strlen(mode);
  if (n + 2 > sizeof m) return std::fopen(real, mode);
  std::memcpy(m, mode, n);
  m[n] = 'e';
  m[n + 1] = '\0';
  return std::fopen(real, m);
}

DIR* opendir(const char* path) {
  QZR_RESOLVE_OR(nullptr);
  return ::opendir(real);
}

ssize_t readlink(const char* path, char* out, std::size_t size) {
  QZR_RESOLVE_OR(-1);
  return ::readlink(real, out, size);
}

int open(const char* path, int flags) {
  QZR_RESOLVE_OR(-1);
  return ::open(real, flags | O_CLOEXEC);
}

}  // namespace qzr::procfs
