// Reading side of the memory library: figures of /proc/meminfo and the paging counters.
#ifndef QZR_MEMORY_H
#define QZR_MEMORY_H

#include <climits>

namespace qzr::memory {

// A sum and difference of figures as the mathematics gives it, saturated at LLONG_MIN and
// LLONG_MAX when the result lies beyond them; a result that fits is exact even where a step on
// the way would have overflowed. Each step that wraps is counted, and the count tells at the
// end on which side of the range the true result lies.
class SaturatingSum {
 public:
  explicit SaturatingSum(long long first) : sum_(first) {}
  SaturatingSum& plus(long long v) {
    if (__builtin_add_overflow(sum_, v, &sum_)) wraps_ += v > 0 ? 1 : -1;
    return *this;
  }
  SaturatingSum& minus(long long v) {
    if (__builtin_sub_overflow(sum_, v, &sum_)) wraps_ += v < 0 ? 1 : -1;
    return *this;
  }
  long long value() const {
    if (wraps_ > 0) return LLONG_MAX;
    if (wraps_ < 0) return LLONG_MIN;
    return sum_;
  }

 private:
  long long sum_;
  int wraps_ = 0;
};

// Reads /proc/meminfo: memory and swap figures in bytes (a figure or difference beyond the
// 64-bit range saturates at its limit). Returns 0 when each of the six labelled
// lines was found exactly once, -1 otherwise (then the two "used" figures are not written).
int getMemInfo(long long* memoryTotal, long long* memoryUsed, long long* memoryFree,
               long long* memoryBuffers, long long* memoryCached, long long* swapTotal,
               long long* swapUsed, long long* swapFree);

// Reads the cumulative page-in and page-out counters from /proc/vmstat, or from the "page" line
// of /proc/stat where /proc/vmstat cannot be opened. Returns 0 when a paging line was found,
// -1 otherwise; outputs that were not read keep their values.
int getPageCounters(long long* pageIns, long long* pageOuts);

}  // namespace qzr::memory

#endif
