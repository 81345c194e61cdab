// Reading side of the memory library: figures of /proc/meminfo and the paging counters.
#ifndef QZR_MEMORY_H
#define QZR_MEMORY_H

namespace qzr::memory {

// Reads /proc/meminfo: memory and swap figures in bytes. Returns 0 when each of the six labelled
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
