// Manual-reset events that several can wait on at once.
//
// An event is an eventfd: Set() makes it readable, Reset() drains it, and a
// wait is a poll() that never consumes the signal, so every waiter sees it
// until someone resets it. Because it is a file descriptor, a wait can watch
// events, sockets and pipes together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace aurivo {

inline constexpr int32_t kWaitInfinite = -1;

class LEvent {
public:
  explicit LEvent(bool initiallySet = false);
  ~LEvent();
  LEvent(const LEvent&) = delete;
  LEvent& operator=(const LEvent&) = delete;

  void Set();
  void Reset();
  [[nodiscard]] bool IsSet() const;
  // True when the event is (or becomes) set within `ms` (kWaitInfinite: no limit).
  bool Wait(int32_t ms) const;
  // A handle that a poll()-style wait can watch.
  [[nodiscard]] int Handle() const { return fd_; }

private:
  int fd_;
};

// Waits until one of the handles is readable. Returns the index of the first
// readable handle in the order given, or -1 on time-out or failure.
int WaitAnyHandle(std::span<const int> handles, int32_t ms);

}  // namespace aurivo
