/*
 * Wraps each C library allocation call behind a per-thread countdown that a test arms to make one
 * chosen allocation, or every one from it on, fail with errno ENOMEM. Each wrapper asks
 * shouldFail() first, so a failed call never reaches the library.
 */
#include "alloc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qzr::mem {

namespace {

struct Countdown {
  long nth = 0;  // 0: disarmed
  bool onward = false;
  long made = 0;
  bool failed = false;
};

thread_local Countdown countdown;

}  // namespace

bool shouldFail() {
  Countdown& c = countdown;
  if (c.nth == 0) return false;
  ++c.made;
  // With nth 3, calls 1 and 2 pass and call 3 fails; later calls fail only when onward is set.
  if (c.made == c.nth || (c.onward && c.made > c.nth)) {
    c.failed = true;
    errno = ENOMEM;
    return true;
  }
  return false;
}

// Arming resets the count and the failure flag; a negative nth disarms like 0.
void failNthForTesting(long nth, bool onward) { countdown = Countdown{nth < 0 ? 0 : nth, onward}; }
long allocationsForTesting() { return countdown.made; }
bool failedForTesting() { return countdown.failed; }

void* allocate(std::size_t size) { return shouldFail() ? nullptr : std::malloc(size); }

void* allocateZeroed(std::size_t count, std::size_t size) {
  return shouldFail() ? nullptr : std::calloc(count, size);
}

void* reallocate(void* p, std::size_t size) {
  return shouldFail() ? nullptr : std::realloc(p, size);
}

char* duplicate(const char* s) { return shouldFail() ? nullptr : ::strdup(s); }

char* duplicate(const char* s, std::size_t n) { return shouldFail() ? nullptr : ::strndup(s, n); }

}  // namespace qzr::mem
