// The process fixture tree, copied to a temporary folder with the command lines and links whose
// bytes (NUL runs, bytes outside UTF-8) do not belong in checked-in files.
#ifndef QZR_TEST_PROCESS_TREE_H
#define QZR_TEST_PROCESS_TREE_H

#include <filesystem>
#include <string>

#include "test_support.h"

namespace qzr::test {

class ProcessTree {
 public:
  ProcessTree() {
    using namespace std::string_literals;
    std::filesystem::copy(fixture("process-walk"), dir_.path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::copy_symlinks);
    dir_.write("proc/1/cmdline", "/sbin/init\0splash\0"s);
    dir_.write("proc/400/cmdline", "./a b) (c\0"s);
    dir_.write("proc/401/cmdline", "./odd\0\0--flag\0\xff\xfe caf\xc3\xa9 \xf0\x9f\x98\x80\0\0"s);
    dir_.mkdir("proc/401/fd");
    std::filesystem::create_symlink("/tmp/out \xff.log", dir_.path() + "/proc/401/fd/2");
  }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

}  // namespace qzr::test

#endif
