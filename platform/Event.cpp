/*
 * Implements manual-reset events on an eventfd opened nonblocking and close-on-exec. Set adds one
 * to the counter and Reset reads it back to zero; being nonblocking, Reset on an unset event
 * returns at once. Waiting never reads the counter; it only polls for readability through
 * WaitAnyHandle, which serves sockets and pipes as well.
 */
#include "platform/Event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace aurivo {

LEvent::LEvent(bool initiallySet) : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (initiallySet) Set();
}

LEvent::~LEvent() {
  if (fd_ >= 0) close(fd_);
}

void LEvent::Set() {
  const uint64_t one = 1;
  // A full counter (never reached in practice) still leaves the event readable.
  [[maybe_unused]] ssize_t n = write(fd_, &one, sizeof one);
}

void LEvent::Reset() {
  uint64_t value;
  // One read returns the whole counter and sets it to zero, however many Sets came before.
  [[maybe_unused]] ssize_t n = read(fd_, &value, sizeof value);
}

bool LEvent::IsSet() const { return Wait(0); }

bool LEvent::Wait(int32_t ms) const {
  const int handle = fd_;
  return WaitAnyHandle(std::span<const int>(&handle, 1), ms) == 0;
}

int WaitAnyHandle(std::span<const int> handles, int32_t ms) {
  // The pollfd array is a fixed stack array of 65 entries; more handles, or none, return -1 at
  // once.
  constexpr size_t kMaxHandles = 65;
  if (handles.empty() || handles.size() > kMaxHandles) return -1;
  pollfd fds[kMaxHandles];
  for (size_t i = 0; i < handles.size(); ++i) fds[i] = pollfd{handles[i], POLLIN, 0};

  using Clock = std::chrono::steady_clock;
  // The deadline only shrinks the timeout after EINTR; a negative ms goes to poll unchanged and
  // waits without limit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  int timeout = ms;
  for (;;) {
    const int ready = poll(fds, handles.size(), timeout);
    if (ready > 0) {
      for (size_t i = 0; i < handles.size(); ++i)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) return static_cast<int>(i);
      return -1;  // only closed descriptors (POLLNVAL): a failure, polling again would spin
    }
    if (ready == 0) return -1;
    if (ready < 0 && errno != EINTR) return -1;
    if (ms >= 0) {  // interrupted: wait only for what is left
      // Example: with ms 100 and an interruption after 30 ms, poll resumes with 70.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return -1;
      timeout = static_cast<int>(left);
    }
  }
}

}  // namespace aurivo
