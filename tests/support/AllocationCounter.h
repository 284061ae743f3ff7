// Counts heap allocations made by the current thread while a counter lives.
// Linking this file replaces the global operator new, so a block path that
// allocates (std::vector growth, std::string, new) is caught in a test.
#pragma once

#include <cstddef>

namespace aurivo::test {

class ScopedAllocationCounter {
public:
  ScopedAllocationCounter();
  ~ScopedAllocationCounter();
  ScopedAllocationCounter(const ScopedAllocationCounter&) = delete;
  ScopedAllocationCounter& operator=(const ScopedAllocationCounter&) = delete;

  [[nodiscard]] size_t Count() const;

private:
  bool wasCounting_;
  size_t startCount_;
};

}  // namespace aurivo::test
