// The one whole-file reader of the providers: a kernel text file read through the /proc seam in
// as few read(2) calls as its size allows, with no stream library.
//
// One answer to a read error halfway, whichever call meets it: the reading stops there, the
// bytes before the error are kept (NUL-terminated) and the result says readError, with errno
// set. Each caller decides, as its file's rules say, whether those bytes are worth using.
#ifndef QZR_FILE_READER_H
#define QZR_FILE_READER_H

#include <cstddef>
#include <string_view>

namespace qzr {

enum class ReadResult {
  ok,          // the whole file (or as much as the buffer holds, for readFileInto)
  cannotOpen,  // errno tells why; nothing was read
  readError,   // errno tells why; the bytes before the error are kept
  noMemory,    // the growing buffer could not grow; nothing is kept
};

// Reads the file into buf, at most size - 1 bytes, and NUL-terminates them; *length is set to
// the number of bytes kept (0 when the file cannot be opened). A file longer than the buffer is
// cut there: the result is still ok. No allocation.
ReadResult readFileInto(const char* path, char* buf, std::size_t size, std::size_t* length);

// A whole file in a buffer of its own that starts at `initial` bytes and doubles, up to `limit`
// bytes, until the file fits. The buffer (malloc'd) is kept from one read to the next, so a file
// of the usual size allocates nothing after the first read.
class WholeFile {
 public:
  explicit WholeFile(std::size_t initial = 16384, std::size_t limit = std::size_t{1} << 30)
      : initial_(initial < 2 ? 2 : initial), limit_(limit) {}
  ~WholeFile();
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  ReadResult read(const char* path);

  // The bytes of the latest read, NUL-terminated; empty after a failure but readError. The
  // caller may change them in place.
  char* data() { return buf_ ? buf_ : empty_; }
  std::size_t size() const { return length_; }
  std::string_view text() const { return {buf_ ? buf_ : empty_, length_}; }
  // After noMemory: the size the buffer could not take (reaching the limit counts).
  std::size_t failedSize() const { return failedSize_; }

 private:
  std::size_t initial_;
  std::size_t limit_;
  char* buf_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
  std::size_t failedSize_ = 0;
  char empty_[1] = {'\0'};
};

}  // namespace qzr

#endif
