/*
 * Makes one private temporary tree per process and points the procfs seam at it, removing the tree
 * at exit; put and remove then write or delete files under its proc folder, so the readers meet
 * fuzz bytes as kernel files.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "procfs.h"

namespace fs = std::filesystem;

namespace qzr::fuzz {

const std::string& root() {
  // Never destroyed: the exit handler below still needs it.
  static const std::string& r = *new std::string([] {
    std::string base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string templ = base + "/qzr-fuzz-XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    fs::create_directories(templ + "/proc");
    procfs::setRootForTesting(templ.c_str());
    std::atexit([] { std::error_code ec; fs::remove_all(root(), ec); });
    return templ;
  }());
  return r;
}

void put(const std::string& relative, const std::uint8_t* data, std::size_t size) {
  fs::path p = fs::path(root()) / "proc" / relative;
  fs::create_directories(p.parent_path());
  // O_TRUNC makes a shorter input leave no tail of the one before.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void remove(const std::string& relative) {
  std::error_code ec;
  fs::remove(fs::path(root()) / "proc" / relative, ec);
}

}  // namespace qzr::fuzz
