// Reads a kernel text file line by line as fgets() into a fixed line buffer would, without the
// stream library: one descriptor, one read buffer in the reader itself (no allocation), and few
// read(2) calls (the stream library reads /proc files 1 KiB at a time).
//
// A line longer than the line buffer arrives in pieces of at most size-1 characters, each
// returned as if it were a line, exactly as fgets() gives it.
#ifndef QZR_LINE_READER_H
#define QZR_LINE_READER_H

#include <cstddef>

namespace qzr {

class LineReader {
 public:
  LineReader() : fd_(-1) {}
  // Opens path through the /proc seam (read-only, close-on-exec).
  explicit LineReader(const char* path) : LineReader() { open(path); }
  // Opens path, closing what was open; false when it cannot be opened (errno tells why).
  bool open(const char* path);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  void close();
  // Copies the next line (or piece) with its newline, NUL-terminated, into line; false at the
  // end of the file or after a read error.
  bool next(char* line, std::size_t size);
  // The same line or piece as next(line, size) would copy, left where it lies in the reader's
  // buffer: start and length (no terminator; the newline included when there is one). Valid
  // until the next call on this reader.
  bool nextInPlace(const char*& start, std::size_t& length, std::size_t size);
  bool failed() const { return failed_; }  // a read error ended the file

 private:
  bool fill();

  int fd_;
  bool eof_ = false;
  bool failed_ = false;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  char buf_[8192];
};

}  // namespace qzr

#endif
