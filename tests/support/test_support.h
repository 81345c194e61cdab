// Helpers shared by the C++ tests: captured trace records, fixture trees and temporary folders.
#ifndef QZR_TEST_SUPPORT_H
#define QZR_TEST_SUPPORT_H

#include <ostream>
#include <string>
#include <vector>

namespace qzr::test {

// One captured trace record.
struct Record {
  int level;
  std::string component, sourcePath, function, context, format, text;
  bool operator==(const Record&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Record& r);

// Captures every trace record from construction to destruction.
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;
  std::vector<Record> records() const;
  void clear();
};

// Points the /proc seam at a folder for the length of a scope; "/proc/x" is then read from
// "<root>/proc/x".
class ProcRoot {
 public:
  explicit ProcRoot(const std::string& root);
  ~ProcRoot();
  ProcRoot(const ProcRoot&) = delete;
  ProcRoot& operator=(const ProcRoot&) = delete;
};

// The checked-in fixture tree of that name (tests/fixtures/<name>).
std::string fixture(const std::string& name);

// A fresh temporary folder, removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Writes a file below the folder (making its folders), with exactly these bytes.
  std::string write(const std::string& relative, const std::string& bytes) const;
  std::string mkdir(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace qzr::test

#endif
