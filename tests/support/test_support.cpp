/*
 * Wraps the trace capture C API, the /proc seam's test root and temporary folders in scope-bound
 * helpers for the tests. TraceCapture starts capture when constructed and stops it when destroyed.
 * clear() calls the same start function again. records() copies the captured records into Records,
 * in index order. ProcRoot sets the seam's root while it lives and resets it to null afterwards.
 * TempDir creates a unique folder under the system temp path and removes the whole tree when
 * destroyed.
 */
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "QZRNtvTraceCapture.h"
#include "procfs.h"

namespace fs = std::filesystem;

namespace qzr::test {

std::ostream& operator<<(std::ostream& os, const Record& r) {
  return os << "{" << r.level << ", " << r.component << ", " << r.sourcePath << ", " << r.function
            << ", " << r.context << ", \"" << r.format << "\", \"" << r.text << "\"}";
}

TraceCapture::TraceCapture() { qzr_trace_capture_start(); }
TraceCapture::~TraceCapture() { qzr_trace_capture_stop(); }
void TraceCapture::clear() { qzr_trace_capture_start(); }

std::vector<Record> TraceCapture::records() const {
  std::vector<Record> out;
  qzr_trace_record r;
  // Fetches records by rising index until the getter returns nonzero, so the vector keeps capture
  // order and stops at the first gap.
  for (size_t i = 0; qzr_trace_capture_get(i, &r) == 0; ++i) {
    out.push_back(Record{r.level, r.component, r.sourcePath, r.function, r.context, r.format,
                         r.text});
  }
  return out;
}

ProcRoot::ProcRoot(const std::string& root) { procfs::setRootForTesting(root.c_str()); }
ProcRoot::~ProcRoot() { procfs::setRootForTesting(nullptr); }

std::string fixture(const std::string& name) { return std::string(QZR_FIXTURES_DIR) + "/" + name; }

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "qzr-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer; on
  // failure the constructor throws and no TempDir exists.
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& bytes) const {
  fs::path p = fs::path(path_) / relative;
  fs::create_directories(p.parent_path());
  // The temporary stream writes bytes untranslated and closes at the end of the statement, so the
  // file is complete before the path returns.
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

std::string TempDir::mkdir(const std::string& relative) const {
  fs::path p = fs::path(path_) / relative;
  fs::create_directories(p);
  return p.string();
}

}  // namespace qzr::test
