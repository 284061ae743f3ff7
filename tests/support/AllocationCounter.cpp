/*
 * Replaces every global operator new and delete so that heap allocations made on a thread can be
 * counted, and offers a scoped counter that switches counting on for its lifetime. All forms of
 * new go through one allocator that bumps a thread-local tally while a thread-local flag is set.
 * The counter records the tally when built and reports the difference.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
// Per thread, so allocations on other threads never reach a test's count.
thread_local bool tlCounting = false;
thread_local size_t tlCount = 0;

void* Allocate(size_t size, size_t alignment) {
  if (tlCounting) ++tlCount;
  if (size == 0) size = 1;
  // Over-aligned requests round the size up to a multiple of the alignment, as aligned_alloc
  // requires: 10 bytes at alignment 64 become 64.
  void* p = alignment > alignof(std::max_align_t) ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                                                  : std::malloc(size);
  return p;
}
}  // namespace

void* operator new(size_t size) {
  if (void* p = Allocate(size, 0)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) {
  if (void* p = Allocate(size, 0)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, std::align_val_t al) {
  if (void* p = Allocate(size, static_cast<size_t>(al))) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t al) {
  if (void* p = Allocate(size, static_cast<size_t>(al))) return p;
  throw std::bad_alloc();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace aurivo::test {

ScopedAllocationCounter::ScopedAllocationCounter() : wasCounting_(tlCounting), startCount_(tlCount) {
  tlCounting = true;
}

// Restores the earlier flag, so a nested counter ending leaves an outer one still counting.
ScopedAllocationCounter::~ScopedAllocationCounter() { tlCounting = wasCounting_; }

size_t ScopedAllocationCounter::Count() const { return tlCount - startCount_; }

}  // namespace aurivo::test
