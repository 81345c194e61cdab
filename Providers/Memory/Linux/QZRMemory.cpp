// The memory library's reading side: physical memory, swap space and paging counters, read
// afresh from /proc on every query. Nothing is kept between calls.
#include "QZRMemory.h"

#include <climits>
#include <cstring>

#include "libQZRMemory.h"
#include "line_reader.h"
#include "scan.h"

namespace qzr::memory {

namespace {

constexpr const char* kMeminfo = "/proc/meminfo";
constexpr const char* kVmstat = "/proc/vmstat";
constexpr const char* kStat = "/proc/stat";
constexpr int kLineSize = 1024;  // a longer line arrives in pieces, each read as a line

bool startsWith(const char* line, const char* prefix, std::size_t n) {
  return std::strncmp(line, prefix, n) == 0;
}

// Whether the line of `length` characters at `line` starts with the n characters of `label`
// (which holds no NUL, so this is strncmp() over the line as a C string).
bool hasLabel(const char* line, std::size_t length, const char* label, std::size_t n) {
  return length >= n && std::memcmp(line, label, n) == 0;
}

// Kilobytes to bytes. A figure too large (or too negative) for the product saturates at
// LLONG_MAX (LLONG_MIN): no machine has 8 EiB, so the limit cannot pass for a real size.
long long kilobytesToBytes(long long v) {
  if (v > LLONG_MAX / 1024) return LLONG_MAX;
  if (v < LLONG_MIN / 1024) return LLONG_MIN;
  return v * 1024;
}

}  // namespace

int getMemInfo(long long* memoryTotal, long long* memoryUsed, long long* memoryFree,
               long long* memoryBuffers, long long* memoryCached, long long* swapTotal,
               long long* swapUsed, long long* swapFree) {
  QZR_TRACE_AS(kSite, "getMemInfo", 2, "Entry");
  int result = -1;
  LineReader file(kMeminfo);
  if (!file.isOpen()) {
    QZR_TRACE_AS(kSite, "getMemInfo", 1, "Failed to open %s.", kMeminfo);
  } else {
    int memoryCount = 0;
    int swapCount = 0;
    const char* start;
    std::size_t length;
    // Each line (or piece of an overlong one) is looked at where it lies in the reader's buffer;
    // only a labelled line is copied, for the scanner. The labels differ in their first
    // character or are not prefixes of one another, so one comparison decides a line.
    while (file.nextInPlace(start, length, kLineSize)) {
      long long* out = nullptr;
      bool memory = true;  // counts toward the memory lines, else toward the swap lines
      switch (start[0]) {
        case 'M':
          if (hasLabel(start, length, "MemTotal:", 9)) {
            out = memoryTotal;
          } else if (hasLabel(start, length, "MemFree:", 8)) {
            out = memoryFree;
          }
          break;
        case 'B':
          if (hasLabel(start, length, "Buffers:", 8)) out = memoryBuffers;
          break;
        case 'C':
          if (hasLabel(start, length, "Cached:", 7)) out = memoryCached;
          break;
        case 'S':
          memory = false;
          if (hasLabel(start, length, "SwapTotal:", 10)) {
            out = swapTotal;
          } else if (hasLabel(start, length, "SwapFree:", 9)) {
            out = swapFree;
          }
          break;
        default:
          break;
      }
      if (!out) continue;
      // The scanner reads a NUL-terminated line, which ends at a NUL the file may hold, as the
      // copy that fgets() made did.
      char line[kLineSize];
      std::memcpy(line, start, length);
      line[length] = '\0';
      // A line without a number still counts; its figure is then 0.
      long long value = 0;
      scan::wordAndNumbers(line, &value, 1);
      *out = kilobytesToBytes(value);
      ++(memory ? memoryCount : swapCount);
    }
    if (memoryCount == 4 && swapCount == 2) {
      // Buffers and cache count as used.
      *memoryUsed = SaturatingSum(*memoryTotal).minus(*memoryFree).value();
      QZR_TRACE_AS(kSite, "getMemInfo", 3,
                   "Memory data:  total: %lld, used: %lld, free: %lld, buffers: %lld, cached: %lld",
                   *memoryTotal, *memoryUsed, *memoryFree, *memoryBuffers, *memoryCached);
      result = 0;
      *swapUsed = SaturatingSum(*swapTotal).minus(*swapFree).value();
      QZR_TRACE_AS(kSite, "getMemInfo", 3, "Swap data:  total: %lld, used: %lld, free: %lld.",
                   *swapTotal, *swapUsed, *swapFree);
    } else {
      QZR_TRACE_AS(kSite, "getMemInfo", 0, "Failed to gather memory and swap data");
    }
  }
  QZR_TRACE_AS(kSite, "getMemInfo", 2, "Returning %d", result);
  return result;
}

int getPageCounters(long long* pageIns, long long* pageOuts) {
  QZR_TRACE_AS(kSite, "getPageCounters", 2, "Entry");
  int result = -1;
  const char* searched = kVmstat;
  LineReader file(kVmstat);
  const bool counterLayout = file.isOpen();
  if (!counterLayout) {
    searched = kStat;
    file.open(kStat);
  }
  if (!file.isOpen()) {
    QZR_TRACE_AS(kSite, "getPageCounters", 1, "Failed to open %s.", kStat);
  } else {
    char line[kLineSize];
    while (file.next(line, sizeof line)) {
      if (counterLayout) {
        if (startsWith(line, "pgpgin", 6)) {
          scan::wordAndNumbers(line, pageIns, 1);
        } else if (startsWith(line, "pgpgout", 7)) {
          // Only a line that carries its number counts as found.
          if (scan::wordAndNumbers(line, pageOuts, 1) == 1) {
            result = 0;
            QZR_TRACE_AS(kSite, "getPageCounters", 2, "Page ins:  %lld, page outs:  %lld.",
                         *pageIns, *pageOuts);
          }
        }
      } else if (startsWith(line, "page", 4)) {
        long long v[2];
        if (scan::wordAndNumbers(line, v, 2) == 2) {
          *pageIns = v[0];
          *pageOuts = v[1];
          result = 0;
          QZR_TRACE_AS(kSite, "getPageCounters", 2, "Page ins:  %lld, page outs:  %lld.", *pageIns,
                       *pageOuts);
        }
      }
    }
  }
  if (result == -1) {
    QZR_TRACE_AS(kSite, "getPageCounters", 1, "Failed to find page counters in %s.", searched);
  }
  QZR_TRACE_AS(kSite, "getPageCounters", 2, "Exit, returning %d", result);
  return result;
}

}  // namespace qzr::memory
