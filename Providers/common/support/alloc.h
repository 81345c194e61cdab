// Every native allocation of the providers goes through these calls, so a test can make the Nth
// of them fail and see that the failure is reported, never turned into a partial answer.
//
// In the shipped libraries nothing arms the countdown: each call is the C library's own, behind
// one test of a thread-local counter. C++ allocations (new, std::string, containers) are counted
// by the test programs' own operator new, which asks shouldFail() first (tests/support).
#ifndef QZR_ALLOC_H
#define QZR_ALLOC_H

#include <cstddef>

namespace qzr::mem {

void* allocate(std::size_t size);                         // as malloc
void* allocateZeroed(std::size_t count, std::size_t size);  // as calloc
void* reallocate(void* p, std::size_t size);              // as realloc: p is kept on failure
char* duplicate(const char* s);                           // as strdup
char* duplicate(const char* s, std::size_t n);            // as strndup

// True when the allocation about to be made on this thread is to fail (errno is then ENOMEM);
// counts it otherwise. Always false while no countdown is armed.
bool shouldFail();

// For tests: from now on, on this thread, the nth allocation (1: the next one) fails, and every
// later one too when `onward`; 0 disarms. allocationsForTesting() counts the allocations made
// on this thread since the countdown was last armed, and failedForTesting() whether one failed.
void failNthForTesting(long nth, bool onward = false);
long allocationsForTesting();
bool failedForTesting();

}  // namespace qzr::mem

#endif
