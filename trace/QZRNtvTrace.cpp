// The trace library: trace_log, and (in the build the C++ tests link, QZR_TRACE_CAPTURE) the
// capture of records in memory. The shipped library has no capture and exports trace_log alone.
//
// Settings, read once at the first record:
//   QZR_TRACE_LEVEL  highest level written: 0 to 3, or "off" (default 1: failures only)
//   QZR_TRACE_FILE   file the records are appended to (default: standard error)
// Each record is one line, written with a single write(2), so records of concurrent callers never
// interleave within a line.
#include "QZRNtvTrace.h"
#ifdef QZR_TRACE_CAPTURE
#include "QZRNtvTraceCapture.h"
#endif

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <jni.h>
#include <mutex>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <deque>

namespace {

struct Settings {
  int maxLevel = 1;
  int fd = STDERR_FILENO;
};

const Settings& settings() {
  static const Settings s = [] {
    Settings r;
    if (const char* lv = std::getenv("QZR_TRACE_LEVEL")) {
      if (std::strcmp(lv, "off") == 0 || std::strcmp(lv, "none") == 0) {
        r.maxLevel = -1;
      } else {
        char* end = nullptr;
        long v = std::strtol(lv, &end, 10);
        if (end != lv && *end == '\0') r.maxLevel = v < -1 ? -1 : (v > 3 ? 3 : static_cast<int>(v));
      }
    }
    if (const char* file = std::getenv("QZR_TRACE_FILE")) {
      if (*file && std::strcmp(file, "-") != 0) {
        int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) r.fd = fd;
      }
    }
    return r;
  }();
  return s;
}

struct Kept {
  int level;
  std::string component, sourcePath, function, context, format, text;
};

#ifdef QZR_TRACE_CAPTURE
std::atomic<bool> capturing{false};
std::mutex captureMutex;
std::deque<Kept> kept;  // a deque keeps handed-out pointers valid as records arrive
bool capturingNow() { return capturing.load(std::memory_order_relaxed); }
#else
constexpr bool capturingNow() { return false; }
#endif

const char* orNull(const char* s) { return s ? s : "(null)"; }

// Formats the message; `small` is used when it fits, `big` otherwise.
const char* formatMessage(const char* format, va_list ap, char* small, size_t smallSize,
                          std::string& big) {
  if (!format) return "";
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(small, smallSize, format, copy);
  va_end(copy);
  if (n < 0) return "";
  if (static_cast<size_t>(n) < smallSize) return small;
  big.resize(static_cast<size_t>(n) + 1);
  std::vsnprintf(&big[0], big.size(), format, ap);
  big.resize(static_cast<size_t>(n));
  return big.c_str();
}

void appendEscaped(std::string& line, const char* text) {
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') line += "\\n";
    else if (*p == '\r') line += "\\r";
    else line += *p;
  }
}

void writeLine(int fd, int level, const char* component, const char* sourcePath,
               const char* function, const char* context, const char* text) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  time_t secs = tv.tv_sec;
  gmtime_r(&secs, &tm);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(tv.tv_usec / 1000));
  std::string line;
  line.reserve(160 + std::strlen(text));
  line += stamp;
  line += " L";
  line += static_cast<char>('0' + (level >= 0 && level <= 9 ? level : 9));
  line += ' ';
  line += orNull(component);
  line += ' ';
  line += orNull(sourcePath);
  line += ' ';
  line += orNull(function);
  line += " [";
  line += orNull(context);
  line += "] ";
  appendEscaped(line, text);
  line += '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    p += w;
    left -= static_cast<size_t>(w);
  }
}

}  // namespace

extern "C" JNIEXPORT void trace_log(int level, const char* component, const char* sourcePath,
                                const char* function, const char* context, const char* format,
                                ...) {
  const bool capture = capturingNow();
  const Settings& s = settings();
  const bool write = level <= s.maxLevel;
  if (!write && !capture) return;  // filtered out: nothing is formatted
  const int savedErrno = errno;
  try {
    char small[1024];
    std::string big;
    va_list ap;
    va_start(ap, format);
    const char* text = formatMessage(format, ap, small, sizeof small, big);
    va_end(ap);
#ifdef QZR_TRACE_CAPTURE
    if (capture) {
      std::lock_guard<std::mutex> lock(captureMutex);
      if (capturing.load(std::memory_order_relaxed)) {
        kept.push_back(Kept{level, orNull(component), orNull(sourcePath), orNull(function),
                            orNull(context), format ? format : "", text});
      }
    }
#endif
    if (write) writeLine(s.fd, level, component, sourcePath, function, context, text);
  } catch (...) {
    // Out of memory while tracing: the record is dropped, the caller goes on.
  }
  errno = savedErrno;
}

#ifdef QZR_TRACE_CAPTURE
extern "C" JNIEXPORT void qzr_trace_capture_start(void) {
  std::lock_guard<std::mutex> lock(captureMutex);
  kept.clear();
  capturing.store(true);
}

extern "C" JNIEXPORT void qzr_trace_capture_stop(void) {
  std::lock_guard<std::mutex> lock(captureMutex);
  capturing.store(false);
  kept.clear();
}

extern "C" JNIEXPORT size_t qzr_trace_capture_count(void) {
  std::lock_guard<std::mutex> lock(captureMutex);
  return kept.size();
}

extern "C" JNIEXPORT int qzr_trace_capture_get(size_t index, qzr_trace_record* out) {
  std::lock_guard<std::mutex> lock(captureMutex);
  if (!out || index >= kept.size()) return -1;
  const Kept& k = kept[index];
  *out = qzr_trace_record{k.level,          k.component.c_str(), k.sourcePath.c_str(),
                          k.function.c_str(), k.context.c_str(), k.format.c_str(),
                          k.text.c_str()};
  return 0;
}
#endif
