// The process fixture tree in a temporary folder, made by tests/fixtures/process-walk.sh: the
// checked-in tree plus the command lines and links whose bytes (NUL runs, bytes outside UTF-8)
// do not belong in checked-in files. The JVM fixture test makes its tree with the same script.
#ifndef QZR_TEST_PROCESS_TREE_H
#define QZR_TEST_PROCESS_TREE_H

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace qzr::test {

class ProcessTree {
 public:
  ProcessTree() {
    // The host's shell runs the script, also under qemu-user for the cross-built tests.
    const std::string command =
        "/bin/sh " + quoted(fixture("process-walk.sh")) + " " + quoted(dir_.path());
    if (std::system(command.c_str()) != 0) {
      throw std::runtime_error("could not make the process tree: " + command);
    }
  }
  const std::string& path() const { return dir_.path(); }

 private:
  // A word for the shell: in single quotes, each quote inside written as '\''.
  static std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

  TempDir dir_;
};

}  // namespace qzr::test

#endif
