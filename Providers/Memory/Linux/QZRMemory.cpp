// The memory library's reading side: physical memory, swap space and paging counters, read
// afresh from /proc on every query. Nothing is kept between calls.
#include "QZRMemory.h"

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

// Kilobytes to bytes; done unsigned so a value the kernel never prints cannot overflow a signed
// shift.
long long kilobytesToBytes(long long v) {
  return static_cast<long long>(static_cast<unsigned long long>(v) << 10);
}

}  // namespace

int getMemInfo(long long* memoryTotal, long long* memoryUsed, long long* memoryFree,
               long long* memoryBuffers, long long* memoryCached, long long* swapTotal,
               long long* swapUsed, long long* swapFree) {
  QZR_TRACE(kSite, 2, "Entry");
  int result = -1;
  LineReader file(kMeminfo);
  if (!file.isOpen()) {
    QZR_TRACE(kSite, 1, "Failed to open %s.", kMeminfo);
  } else {
    // Compared in this order at the start of the line; the first that matches decides.
    struct Label {
      const char* prefix;
      std::size_t length;
      long long* out;
      bool memory;  // counts toward the memory lines, else toward the swap lines
    };
    const Label labels[] = {
        {"MemTotal:", 9, memoryTotal, true},   {"MemFree:", 8, memoryFree, true},
        {"Buffers:", 8, memoryBuffers, true},  {"Cached:", 7, memoryCached, true},
        {"SwapTotal:", 10, swapTotal, false},  {"SwapFree:", 9, swapFree, false},
    };
    int memoryCount = 0;
    int swapCount = 0;
    char line[kLineSize];
    while (file.next(line, sizeof line)) {
      for (const Label& label : labels) {
        if (!startsWith(line, label.prefix, label.length)) continue;
        // A line without a number still counts; its figure is then 0.
        long long value = 0;
        scan::wordAndNumbers(line, &value, 1);
        *label.out = kilobytesToBytes(value);
        ++(label.memory ? memoryCount : swapCount);
        break;
      }
    }
    if (memoryCount == 4 && swapCount == 2) {
      *memoryUsed = *memoryTotal - *memoryFree;  // buffers and cache count as used
      QZR_TRACE(kSite, 3, "Memory data:  total: %lld, used: %lld, free: %lld, buffers: %lld, cached: %lld",
            *memoryTotal, *memoryUsed, *memoryFree, *memoryBuffers, *memoryCached);
      result = 0;
      *swapUsed = *swapTotal - *swapFree;
      QZR_TRACE(kSite, 3, "Swap data:  total: %lld, used: %lld, free: %lld.", *swapTotal, *swapUsed,
            *swapFree);
    } else {
      QZR_TRACE(kSite, 0, "Failed to gather memory and swap data");
    }
  }
  QZR_TRACE(kSite, 2, "Returning %d", result);
  return result;
}

int getPageCounters(long long* pageIns, long long* pageOuts) {
  QZR_TRACE(kSite, 2, "Entry");
  int result = -1;
  const char* searched = kVmstat;
  LineReader file(kVmstat);
  const bool counterLayout = file.isOpen();
  if (!counterLayout) {
    searched = kStat;
    file.open(kStat);
  }
  if (!file.isOpen()) {
    QZR_TRACE(kSite, 1, "Failed to open %s.", kStat);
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
            QZR_TRACE(kSite, 2, "Page ins:  %lld, page outs:  %lld.", *pageIns, *pageOuts);
          }
        }
      } else if (startsWith(line, "page", 4)) {
        long long v[2];
        if (scan::wordAndNumbers(line, v, 2) == 2) {
          *pageIns = v[0];
          *pageOuts = v[1];
          result = 0;
          QZR_TRACE(kSite, 2, "Page ins:  %lld, page outs:  %lld.", *pageIns, *pageOuts);
        }
      }
    }
  }
  if (result == -1) QZR_TRACE(kSite, 1, "Failed to find page counters in %s.", searched);
  QZR_TRACE(kSite, 2, "Exit, returning %d", result);
  return result;
}

}  // namespace qzr::memory
