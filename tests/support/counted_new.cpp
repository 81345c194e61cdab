// The test programs' operator new and delete: the C library's allocator, behind the same
// countdown as the providers' native allocations (alloc.h), so a sweep reaches every
// std::string, container and new of the code under test too.
#include <cstdlib>
#include <new>

#include "alloc.h"

namespace {

void* take(std::size_t n) {
  if (qzr::mem::shouldFail()) return nullptr;
  return std::malloc(n ? n : 1);
}

void* takeOrThrow(std::size_t n) {
  void* p = take(n);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return takeOrThrow(n); }
void* operator new[](std::size_t n) { return takeOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
