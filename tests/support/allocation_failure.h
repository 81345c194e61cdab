// The allocation-failure sweep: a call is run again and again with its 1st, 2nd, 3rd, ...
// allocation failing (native allocations through qzr::mem, C++ allocations through the test
// program's operator new, JNI allocations through the stand-in JNIEnv), until a run meets no
// failure. After each run the caller checks what the call answered.
#ifndef QZR_ALLOCATION_FAILURE_H
#define QZR_ALLOCATION_FAILURE_H

#include <algorithm>
#include <vector>

#include "alloc.h"
#include "test_support.h"

namespace qzr::test {

// Makes the nth allocation of this thread fail for the length of a scope (1: the next one).
class FailNthAllocation {
 public:
  explicit FailNthAllocation(long nth, bool onward = false) { mem::failNthForTesting(nth, onward); }
  ~FailNthAllocation() { mem::failNthForTesting(0); }
  FailNthAllocation(const FailNthAllocation&) = delete;
  FailNthAllocation& operator=(const FailNthAllocation&) = delete;
  bool failed() const { return mem::failedForTesting(); }
};

// Runs call() with allocation n failing, for n = 1, 2, ... until a run meets no failure; after
// each run, check(n, failed) (failed: whether the run met its failing allocation; the last run,
// which met none, must give the full answer). Returns how many failure points the call has.
// Stops after `most` runs (a call that never completes is a fault the check reports).
template <class Call, class Check>
long sweepAllocations(Call call, Check check, long most = 100000) {
  for (long n = 1; n <= most; ++n) {
    bool failed;
    {
      FailNthAllocation failing(n);
      call();
      failed = failing.failed();
    }
    check(n, failed);
    if (!failed) return n - 1;
  }
  return most;
}

// Whether a failing run told of it: a level 0 record among those it wrote.
inline bool hasLevelZero(const std::vector<Record>& records) {
  return std::any_of(records.begin(), records.end(), [](const Record& r) { return r.level == 0; });
}

}  // namespace qzr::test

#endif
